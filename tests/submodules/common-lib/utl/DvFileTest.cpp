/*
 * Runs the file helpers of DvFile on real files in temporary folders: removing and renaming,
 * joining and splitting path lists, finding files and free names, and telling text and encodings
 * apart. Most tests create the files they need first, call a helper, then compare both its result
 * and what is left on disk. Several outcomes are reported without an exception, as a false, a zero
 * or an error text, so the tests pin down which failure gives which. Tests that need bare file
 * names change the process's current folder, which is shared state and is put back at the end of
 * the scope.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>

#include <unistd.h>

#include "ThrownError.h"
#include "LogTestSupport.h"
#include "utl/DvFile.h"
#include "utl/Exception.h"
#include "utl/Locales.h"

namespace kr_test_DvFileTest
{

namespace
{
using krtest::ReadFile;
using krtest::TempDir;
using krtest::WriteFile;
namespace fs = boost::filesystem;

// Changes the current folder for the lifetime of the object.
class ScopedCwd
{
public:
    // The old folder is stored by the initializer before the body changes it. Declared after a
    // TempDir, the object is destroyed first, so the process has left the folder by the time the
    // TempDir ends.
    explicit ScopedCwd(const fs::path& p) : mOld(fs::current_path()) { fs::current_path(p); }
    ~ScopedCwd() { fs::current_path(mOld); }

private:
    fs::path mOld;
};

std::string Joined(const std::vector<std::string>& v, char sep)
{
    // This form of GetFileNames hands over a char array that the caller owns; the array form of
    // unique_ptr frees it with delete[].
    std::unique_ptr<char[]> p(DvFile::GetFileNames(v, sep));
    return p.get();
}

std::string Why(const Exception& e)
{
    // A fixed locale keeps the expected message texts independent of the machine's settings.
    return e.Why(Locales::GetInvariantLocale());
}
} // namespace

TEST(DvFile, ExistsRemoveRename)
{
    TempDir dir;
    const std::string file = dir / "f.txt";
    WriteFile(file, "12345");
    EXPECT_TRUE(DvFile::FileExists(file));
    EXPECT_TRUE(DvFile::FileExists(dir.Path().string()));
    EXPECT_FALSE(DvFile::FileExists(dir / "missing"));
    EXPECT_EQ(DvFile::GetFileSize(file), 5);
    // A missing file has size 0, just as an empty one does, so the size alone does not show that a
    // file exists.
    EXPECT_EQ(DvFile::GetFileSize(dir / "missing"), 0);

    std::string err = "untouched";
    // Removing what is not there counts as success and leaves the error text as it was.
    EXPECT_TRUE(DvFile::Remove(dir / "missing", &err));
    EXPECT_EQ(err, "untouched");

    // A folder with something in it is not removed. The system's message goes to err, and the
    // pointer may be left out, as the second call shows.
    ASSERT_TRUE(fs::create_directory(dir / "full"));
    WriteFile(dir / "full/x", "x");
    EXPECT_FALSE(DvFile::Remove(dir / "full", &err));
    EXPECT_EQ(err, std::strerror(ENOTEMPTY));
    EXPECT_FALSE(DvFile::Remove(dir / "full"));

    EXPECT_TRUE(DvFile::Rename(file, dir / "g.txt", &err));
    EXPECT_FALSE(DvFile::FileExists(file));
    // The first rename moved the file away, so the same source now fails with ENOENT.
    EXPECT_FALSE(DvFile::Rename(file, dir / "h.txt", &err));
    EXPECT_EQ(err, std::strerror(ENOENT));
    EXPECT_TRUE(DvFile::Remove(dir / "g.txt"));
    EXPECT_FALSE(DvFile::FileExists(dir / "g.txt"));

    // A dangling link is something at the path, and is removed.
    const std::string dangling = dir / "dangling";
    ASSERT_EQ(::symlink((dir / "nowhere").c_str(), dangling.c_str()), 0);
    EXPECT_TRUE(DvFile::Remove(dangling));
    // is_symlink looks at the link itself. A test that follows the link would report nothing there
    // even if the link had stayed.
    EXPECT_FALSE(fs::is_symlink(dangling));
}

TEST(DvFile, ValidFileNames)
{
    // Of these names only those holding a slash or a NUL are refused; the empty name, "." and ".."
    // pass. The explicit length 3 is needed because the literal would otherwise end at its NUL and
    // become a plain "a".
    const std::pair<std::string, bool> cases[] = {
        {"a:b*c", true}, {"report.txt", true}, {".hidden", true}, {"...", true}, {"a/b", false},
        {"/", false},    {"", true},           {".", true},       {"..", true},  {std::string("a\0b", 3), false}};
    for (const auto& [name, valid] : cases)
        EXPECT_EQ(DvFile::IsValidFileName(name), valid) << name;
}

TEST(DvFile, JoinFileNames)
{
    // One path is written as it is. Several paths in one folder become the folder followed by the
    // bare names, so /d/a.txt and /d/b.txt give "/d;a.txt;b.txt".
    EXPECT_EQ(Joined({}, ';'), "");
    EXPECT_EQ(Joined({"/d/a.txt"}, ';'), "/d/a.txt");
    EXPECT_EQ(Joined({"/d/a.txt", "/d/b.txt"}, ';'), "/d;a.txt;b.txt");
    // Bare names share the empty folder, so the list starts with the separator.
    EXPECT_EQ(Joined({"a.txt", "b.txt"}, '|'), "|a.txt|b.txt");
    // Entries of different folders keep their own folder.
    EXPECT_EQ(Joined({"/d/a", "/e/b"}, ';'), ";/d/a;/e/b");
    // One differing folder is enough to keep full paths throughout, although the first and last
    // entries share x.
    EXPECT_EQ(Joined({"x/a", "y/b", "x/c"}, ';'), ";x/a;y/b;x/c");
}

TEST(DvFile, SplitFileNames)
{
    // The first field is the folder put before each later field: "/d;a.txt" gives /d/a.txt. With
    // an empty first field the others stand as they are, and a single field is itself the path.
    struct Case
    {
        const char* text;
        std::vector<std::string> expected;
    };
    // An empty field between two names yields the folder itself, so "/d;a;;b" gives three paths
    // with "/d" in the middle. A folder already ending in a slash gets no second one.
    const Case cases[] = {
        {"/d;a.txt;b.txt", {"/d/a.txt", "/d/b.txt"}},
        {"/d;a;;b", {"/d/a", "/d", "/d/b"}},
        {"/d/only.txt", {"/d/only.txt"}},
        {"/d/;a", {"/d/a"}},
        {";/d/a;/e/b", {"/d/a", "/e/b"}},
        {"/d;", {"/d"}},
    };
    for (const Case& c : cases) {
        // The entry already in the vector shows that the paths are appended and the vector is not
        // cleared.
        std::vector<std::string> v = {"kept"};
        DvFile::GetFileNames(c.text, v, ';');
        std::vector<std::string> expected = {"kept"};
        expected.insert(expected.end(), c.expected.begin(), c.expected.end());
        EXPECT_EQ(v, expected) << c.text;
    }
    // Joining and splitting give the paths back.
    for (const std::vector<std::string>& paths :
         {std::vector<std::string>{"/d/a", "/d/b"}, std::vector<std::string>{"/d/a", "/e/b"},
          std::vector<std::string>{"r/a", "s/b", "c"}}) {
        // The third list has different folders and a bare name; it travels as ";r/a;s/b;c", where
        // the empty first field keeps "c" from gaining a folder.
        std::vector<std::string> back;
        DvFile::GetFileNames(Joined(paths, ';').c_str(), back, ';');
        EXPECT_EQ(back, paths);
    }
}

TEST(DvFile, SplitNulSeparatedList)
{
    TempDir dir;
    const std::string d = dir.Path().string();
    // Ends each string with a NUL and the list with one more, so {d, "a"} becomes d, NUL, a, NUL,
    // NUL. Only a pointer is passed on, so that empty string is what marks the end.
    auto list = [](std::initializer_list<std::string> parts) {
        std::string s;
        for (const std::string& p : parts)
            (s += p) += '\0';
        return s + '\0';
    };
    std::vector<std::string> v;
    DvFile::GetFileNames(list({d, "a", "b"}).c_str(), v);
    EXPECT_EQ(v, (std::vector<std::string>{d + "/a", d + "/b"}));
    v.clear();
    // The first string decides. An existing folder with no names after it adds nothing, while a
    // first string that is not a folder is the whole path, and the strings after it are dropped.
    DvFile::GetFileNames(list({d}).c_str(), v);
    EXPECT_TRUE(v.empty());
    DvFile::GetFileNames(list({d + "/file.txt", "ignored"}).c_str(), v);
    EXPECT_EQ(v, std::vector<std::string>{d + "/file.txt"});
    v.clear();
    // An empty first string names no folder: it is the one (empty) path.
    DvFile::GetFileNames(std::string(2, '\0').c_str(), v);
    EXPECT_EQ(v, std::vector<std::string>{""});
}

TEST(DvFile, SetFileExtension)
{
    struct Case
    {
        const char* name;
        const char* ext;
        const char* expected;
    };
    // A name without a dot gains one, an empty extension leaves the dot standing, and only the
    // last of several extensions is replaced, so x.tar.gz becomes x.tar.zip.
    const Case cases[] = {{"a.txt", "csv", "a.csv"},
                          {"a", "csv", "a.csv"},
                          {"a.b/c", "csv", "a.csv"},
                          {"a.txt", "", "a."},
                          {"/p/x.tar.gz", "zip", "/p/x.tar.zip"}};
    for (const Case& c : cases)
        EXPECT_EQ(DvFile::SetFileExtension(c.name, c.ext), c.expected) << c.name;
}

TEST(DvFile, FindCaseInsensitiveFile)
{
    TempDir dir;
    const fs::path d = dir.Path();
    EXPECT_THROW(
        {
            try {
                DvFile::FindCaseInsensitiveFile(d / "DATA.csv");
            } catch (const Exception& e) {
                // The text is checked inside and the exception thrown on, because EXPECT_THROW
                // sees only the type.
                EXPECT_EQ(Why(e), "File not found: " + (d / "DATA.csv").string());
                throw;
            }
        },
        Exception);
    WriteFile((d / "data.csv").string(), "x");
    // The result is the name as it is on disk, not as it was asked for.
    EXPECT_EQ(DvFile::FindCaseInsensitiveFile(d / "DATA.csv"), (d / "data.csv").string());
    EXPECT_EQ(DvFile::FindCaseInsensitiveFile(d / "data.csv"), (d / "data.csv").string());
    // A missing parent folder gives the same message as a missing file.
    EXPECT_EQ(ThrownText<Exception>([&] { DvFile::FindCaseInsensitiveFile(d / "missing/DATA.csv"); }),
              "File not found: " + (d / "missing/DATA.csv").string());

    // This needs a file system that tells case apart: data.csv and Data.csv are now two files, and
    // neither matches DATA.csv exactly.
    WriteFile((d / "Data.csv").string(), "x");
    try {
        DvFile::FindCaseInsensitiveFile(d / "DATA.csv");
        FAIL() << "no throw";
    } catch (const Exception& e) {
        const std::string text = Why(e);
        // rfind from position 0 can match only at the start, which makes it a prefix test.
        EXPECT_EQ(text.rfind("Too many files found: ", 0), 0u);
        EXPECT_NE(text.find((d / "data.csv").string() + "\n"), std::string::npos);
        EXPECT_NE(text.find((d / "Data.csv").string() + "\n"), std::string::npos);
        // The two paths may come in either order, so each is searched for on its own. Both are
        // equally long, and the total of the prefix plus two lines, each with its line break,
        // leaves no room for anything else.
        EXPECT_EQ(text.size(),
                  std::string("Too many files found: ").size() + 2 * ((d / "data.csv").string().size() + 1));
    }

    // A bare name is found only with its exact case.
    ScopedCwd cwd(d);
    EXPECT_EQ(DvFile::FindCaseInsensitiveFile("data.csv"), "data.csv");
    try {
        DvFile::FindCaseInsensitiveFile("DATA.csv");
        FAIL() << "no throw";
    } catch (const Exception& e) {
        EXPECT_EQ(Why(e), "File not found: DATA.csv");
    }
}

TEST(DvFile, FreeNameByNumbering)
{
    TempDir dir;
    const std::string p = dir.Path().string();
    WriteFile(p + "/run.txt", "taken");
    WriteFile(p + "/run2.txt", "taken");
    // Numbering starts at 2 and takes the first free number: run.txt and run2.txt exist, so
    // run3.txt is next.
    EXPECT_EQ(DvFile::GetTempFileName(p + "/run.txt"), p + "/run3.txt");
    // The name is created at once, so the next call moves on.
    EXPECT_TRUE(DvFile::FileExists(p + "/run3.txt"));
    EXPECT_EQ(DvFile::GetTempFileName(p + "/run.txt"), p + "/run4.txt");
    EXPECT_EQ(ReadFile(p + "/run.txt"), "taken");

    // A name that is free is used without a number, and is created too.
    EXPECT_EQ(DvFile::GetTempFileName(p + "/new.txt"), p + "/new.txt");
    EXPECT_TRUE(DvFile::FileExists(p + "/new.txt"));

    WriteFile(p + "/run", "taken");
    EXPECT_EQ(DvFile::GetTempFileName(p + "/run"), p + "/run2.");

    // A folder where nothing can be made: the free name, not created.
    EXPECT_EQ(DvFile::GetTempFileName(p + "/missing/a.txt"), p + "/missing/a.txt");

    ScopedCwd cwd(dir.Path());
    // A bare name is looked for in the current folder and comes back with "./" before it. By now
    // run.txt and run2.txt to run4.txt exist, hence 5.
    EXPECT_EQ(DvFile::GetTempFileName("run.txt"), "./run5.txt");
}

TEST(DvFile, TextTest)
{
    TempDir dir;
    const std::string empty = dir / "empty", text = dir / "text", early = dir / "early", late = dir / "late";
    WriteFile(empty, "");
    WriteFile(text, std::string(70000, 'a'));
    // The two files put a NUL on either side of a limit. In early it is at index 30767, the last
    // of the first 30768 bytes; in late it is at index 30768, just past them.
    std::string strEarly(30768, 'a');
    strEarly.back() = '\0';
    WriteFile(early, strEarly);
    std::string strLate(30773, 'a');
    strLate[30768] = '\0';
    WriteFile(late, strLate);
    struct Case
    {
        std::string path;
        bool first;
        bool whole;
    };
    // An empty file is text and a missing one is not. The late NUL is found only when the whole
    // file is read, so that file passes the first check and fails the second.
    const Case cases[] = {{empty, true, true},
                          {text, true, true},
                          {early, false, false},
                          {late, true, false},
                          {dir / "missing", false, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(DvFile::IsTextFile(c.path, false), c.first) << c.path;
        EXPECT_EQ(DvFile::IsTextFile(c.path, true), c.whole) << c.path;
    }
    // A folder cannot be read: the scan ends there, and a read that fails is
    // no text, whether or not the whole file was asked for.
    EXPECT_FALSE(DvFile::IsTextFile(dir.Path().string(), true));
    EXPECT_FALSE(DvFile::IsTextFile(dir.Path().string(), false));
    EXPECT_EQ(DvFile::GetBomEncoding(dir.Path().string(), true), DvFile::NotDetected);
}

TEST(DvFile, ByteOrderMarks)
{
    TempDir dir;
    struct Case
    {
        std::string bytes;
        // The two results differ where there is no mark: with the fallback, content without a NUL
        // is reported as PlainText, otherwise as NotDetected.
        DvFile::ETextFileEncoding withFallBack;
        DvFile::ETextFileEncoding without;
    };
    using E = DvFile::ETextFileEncoding;
    // The literals are split after a mark because a hex escape takes in every hex digit that
    // follows, so the A would become part of it. A mark counts only if the file size fits its code
    // unit: FF FE with 3 bytes in all is not UTF-16, and FF FE 00 00 with 6 bytes is neither
    // UTF-32 nor UTF-16.
    const Case cases[] = {
        {"\xEF\xBB\xBF"
         "A",
         E::Utf8, E::Utf8},
        {"\xEF\xBB\xBF", E::Utf8, E::Utf8},
        {std::string("\xFF\xFE"
                     "A\0",
                     4),
         E::Utf16LittleEndian, E::Utf16LittleEndian},
        {"\xFF\xFE"
         "A",
         E::NotDetected, E::NotDetected},
        {std::string("\xFE\xFF\0A", 4), E::Utf16BigEndian, E::Utf16BigEndian},
        {std::string("\xFF\xFE\0\0"
                     "abcd",
                     8),
         E::Utf32LittleEndian, E::Utf32LittleEndian},
        {std::string("\xFF\xFE\0\0"
                     "ab",
                     6),
         E::NotDetected, E::NotDetected},
        {std::string("\0\0\xFE\xFF"
                     "abcd",
                     8),
         E::Utf32BigEndian, E::Utf32BigEndian},
        {std::string("\0\0\xFE\xFF"
                     "a",
                     5),
         E::NotDetected, E::NotDetected},
        // Three bytes are tested for UTF-8 and UTF-16 only.
        {std::string("\xFF\xFE\0", 3), E::NotDetected, E::NotDetected},
        {std::string("\xFF\xFE\0\0", 4), E::Utf32LittleEndian, E::Utf32LittleEndian},
        {"abc", E::PlainText, E::NotDetected},
        {"a", E::PlainText, E::NotDetected},
        {"", E::PlainText, E::NotDetected},
        {std::string("ab\0c", 4), E::NotDetected, E::NotDetected},
    };
    int i = 0;
    for (const Case& c : cases) {
        // The number is raised here, so the one shown in a failure message is one more than that
        // in the file's name.
        const std::string path = dir / ('f' + std::to_string(i++)).c_str();
        WriteFile(path, c.bytes);
        EXPECT_EQ(DvFile::GetBomEncoding(path, true), c.withFallBack) << i;
        EXPECT_EQ(DvFile::GetBomEncoding(path, false), c.without) << i;
    }
    EXPECT_EQ(DvFile::GetBomEncoding(dir / "missing", true), E::NotDetected);

    // Both start with values that no call here returns, which shows that GetEncoding writes them.
    std::string name = "x";
    int certainty = -1;
    const std::string le = dir / "le";
    WriteFile(le, std::string("\xFF\xFE"
                              "a\0",
                              4));
    DvFile::GetEncoding(le, name, certainty);
    EXPECT_EQ(name, "utf16le");
    EXPECT_EQ(certainty, 100);
    const std::string ascii = dir / "ascii";
    WriteFile(ascii, "plain");
    // Without a mark the name from the call before is cleared and the certainty drops to 0, even
    // for plain ASCII.
    DvFile::GetEncoding(ascii, name, certainty);
    EXPECT_EQ(name, "");
    EXPECT_EQ(certainty, 0);
}

TEST(DvFile, EncodingNamesAndMarkLengths)
{
    using E = DvFile::ETextFileEncoding;
    // The values are held as int so that 7 and -1, which name no encoding in this table, can be
    // cast too; they give an empty name and length 0, like PlainText.
    const std::tuple<int, const char*, std::int64_t> cases[] = {{E::NotDetected, "", 0},
                                                                {E::PlainText, "", 0},
                                                                {E::Utf8, "utf8", 3},
                                                                {E::Utf16BigEndian, "utf16be", 2},
                                                                {E::Utf16LittleEndian, "utf16le", 2},
                                                                {E::Utf32BigEndian, "utf32be", 4},
                                                                {E::Utf32LittleEndian, "utf32le", 4},
                                                                {7, "", 0},
                                                                {-1, "", 0}};
    for (const auto& [value, name, length] : cases) {
        EXPECT_EQ(DvFile::EncodingToString(static_cast<E>(value)), name) << value;
        EXPECT_EQ(DvFile::GetByteOrderMarkLength(static_cast<E>(value)), length) << value;
    }
}
} // namespace kr_test_DvFileTest
