#include "dvstream/TempFolderSource.h"
#include "BlockFileTestUtil.h"
#include "ChildProcess.h"
#include "FileFaultDriver.h"
#include "ThrownError.h"
#include "Unprivileged.h"
#include "dvstream/EntryStream.h"
#include "dvstream/StreamSourceInPlace.h"
#include "utl/Exception.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace kr_test_TempFolderSource_test
{

using namespace blockfile_test;
using Source = CompoundFileStreamSource;

namespace
{
void Put(DvStreamSource& src, const std::string& name, const std::string& bytes)
{
    auto s = src.GetOStream(name);
    ASSERT_TRUE(s);
    s->write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string Get(DvStreamSource& src, const std::string& name)
{
    auto s = src.GetIStream(name);
    return s ? ReadAll(*s) : std::string("<none>");
}

// Entries of a compound file on disk, read through an in-place source.
std::map<std::string, std::string> Entries(const std::string& path)
{
    PureCompoundFileStreamSource src;
    std::map<std::string, std::string> out;
    if (!src.Open(path, true))
        return out;
    const auto names = src.GetFileNames();
    for (const auto& name : *names)
        if (name != "dorvane_block_file_free_list")
            out[name] = Get(src, name);
    return out;
}

// Unused space in the source's compound file: a large stream written back,
// then deleted and the deletion written back.
void LeaveUnusedSpace(Source& src)
{
    Put(src, "Huge", Pattern(7, 60000));
    ASSERT_EQ(src.CopyToBlockFile(false), Source::NoError);
    src.DeleteSource("Huge");
    ASSERT_EQ(src.CopyToBlockFile(false), Source::NoError);
}

class TempFolderSourceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        project = tmp.File("p.kdp");
        WriteFile(project, ReadFile(DataPath("blockfile_v2.kdp")));
        folder = Source::GetTempFolderName(tmp.Path().string(), project);
    }

    TempFolder tmp;
    std::string project;
    std::string folder;
};

TEST(TempFolderName, DigestOfThePathAsGiven)
{
    // hashlib: md5("/data/project1")
    const std::string expected = "/tmp/base/_KF_1f1498ad2ae70ea677d4e465e462fb20";
    EXPECT_EQ(Source::GetTempFolderName("/tmp/base", "/data/project1"), expected);
    EXPECT_EQ(Source::GetTempFolderName("/tmp/base/", "/data/project1"), expected);
    EXPECT_EQ(Source::ToString(Source::TempDirDoesNotExist), "Temp directory does not exist");
    EXPECT_EQ(Source::ToString(Source::FileSystemError), "File system error");
}

TEST_F(TempFolderSourceTest, OpenCreateAndRecover)
{
    {
        Source src(project, folder);
        ASSERT_EQ(src.Open(Source::Create, false), Source::NoError);
        struct stat st = {};
        ASSERT_EQ(stat(folder.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u); // private to the user
        EXPECT_EQ(src.GetStreamFileName(), std::filesystem::canonical(project).string());
        EXPECT_EQ(src.GetDirectoryName().back(), '/');
        Put(src, "New", "unsaved work");
        // Destroyed without Close: the folder stays.
    }
    {
        Source again(project, folder);
        EXPECT_EQ(again.Open(Source::Create, false), Source::TempDirExists);
    }
    Source src(project, folder);
    ASSERT_EQ(src.Open(Source::Recover, false), Source::NoError);
    EXPECT_EQ(Get(src, "New"), "unsaved work");
    // Every file already in the folder counts as changed.
    ASSERT_EQ(src.CopyToBlockFile(false), Source::NoError);
    ASSERT_EQ(src.Close(Source::Discard, false), Source::NoError);
    EXPECT_EQ(Entries(project)["New"], "unsaved work");
    EXPECT_FALSE(std::filesystem::exists(folder));

    Source missing(project, folder);
    EXPECT_EQ(missing.Open(Source::Recover, false), Source::TempDirDoesNotExist);
    EXPECT_EQ(missing.GetCompoundFile().GetStatus(), DvStreamE::Success);
}

TEST_F(TempFolderSourceTest, RecoverRefusesAFolderOthersCanWrite)
{
    ASSERT_EQ(mkdir(folder.c_str(), 0777), 0);
    ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
    Source src(project, folder);
    EXPECT_EQ(src.Open(Source::Recover, false), Source::FileSystemError);
    std::filesystem::remove(folder);
    std::filesystem::create_directory_symlink(tmp.Path(), folder);
    Source link(project, folder);
    EXPECT_EQ(link.Open(Source::Recover, false), Source::FileSystemError);
    Source create(project, folder);
    EXPECT_EQ(create.Open(Source::Create, false), Source::TempDirExists);
}

// A folder whose existence cannot be told (its parent may not be searched)
// is a file-system error on either road, not a missing folder; a folder
// whose parent is missing, or is no folder, is missing.
TEST_F(TempFolderSourceTest, AFolderThatCannotBeTestedIsAFileSystemError)
{
    const std::string base = tmp.File("base");
    ASSERT_EQ(mkdir(base.c_str(), 0700), 0);
    const std::string hidden = Source::GetTempFolderName(base, project);
    ASSERT_EQ(mkdir(hidden.c_str(), 0700), 0);
    WriteFile(tmp.File("plain"), "a file, no folder");
    // As a user a folder's mode binds (the superuser may search any folder).
    kr_test::RunUnprivileged({tmp.Path().string()}, [&] {
        ASSERT_EQ(chmod(base.c_str(), 0600), 0);
        for (const Source::OpenMode mode : {Source::Recover, Source::Create}) {
            SCOPED_TRACE(mode);
            Source src(project, hidden);
            EXPECT_EQ(src.Open(mode, false), Source::FileSystemError);
        }
        ASSERT_EQ(chmod(base.c_str(), 0700), 0);
        for (const std::string& absent : {tmp.File("none/_KF_x"), tmp.File("plain/_KF_x")}) {
            SCOPED_TRACE(absent);
            Source src(project, absent);
            EXPECT_EQ(src.Open(Source::Recover, false), Source::TempDirDoesNotExist);
        }
    });
}

TEST_F(TempFolderSourceTest, StreamsAreExtractedOnFirstRead)
{
    Source src(project, folder);
    ASSERT_EQ(src.Open(Source::Create, false), Source::NoError);
    EXPECT_FALSE(std::filesystem::exists(src.GetDirectoryName() + "Gamma"));
    EXPECT_EQ(Get(src, "Gamma"), Pattern(3, 2500));
    EXPECT_TRUE(std::filesystem::exists(src.GetDirectoryName() + "Gamma"));
    {
        // The mapped folder file is seekable like any input stream.
        auto in = src.GetIStream("Gamma");
        in->seekg(0, std::ios::end);
        EXPECT_EQ(in->tellg(), 2500);
        in->seekg(1500);
        EXPECT_EQ(in->get(), static_cast<unsigned char>(Pattern(3, 2500)[1500]));
    }
    EXPECT_EQ(Get(src, "Alpha"), ""); // an empty stream: the ordinary-file fallback
    EXPECT_EQ(src.GetStreamSize("Beta"), 1003u);
    EXPECT_TRUE(src.StreamExists("beta")); // the compound file ignores case
    EXPECT_EQ(src.GetIOStream("Nowhere"), nullptr);
    EXPECT_FALSE(std::filesystem::exists(src.GetDirectoryName() + "Nowhere"));
    EXPECT_FALSE(src.StreamExists(std::string(5000, 'x')));
    // Names that are not plain file names never reach the folder.
    EXPECT_EQ(src.GetOStream("../escape"), nullptr);
    EXPECT_FALSE(std::filesystem::exists(tmp.File("escape")));
    EXPECT_FALSE(src.mbModified);
    ASSERT_EQ(src.Close(Source::WriteBack, false), Source::NoError);
    EXPECT_EQ(ReadFile(project), ReadFile(DataPath("blockfile_v2.kdp"))); // only read: untouched
}

TEST_F(TempFolderSourceTest, FolderFilesAreOwnerOnlyWhateverTheUmask)
{
    const mode_t old = ::umask(0);
    Source src(project, folder);
    ASSERT_EQ(src.Open(Source::Create, false), Source::NoError);
    EXPECT_EQ(Get(src, "Gamma"), Pattern(3, 2500)); // extracted from the project
    Put(src, "Fresh", "new bytes");                 // written by the caller
    ::umask(old);
    for (const char* name : {"Gamma", "Fresh"}) {
        struct stat st = {};
        ASSERT_EQ(::stat((src.GetDirectoryName() + name).c_str(), &st), 0) << name;
        EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
    }
    ASSERT_EQ(src.Close(Source::Discard, false), Source::NoError);
}

TEST_F(TempFolderSourceTest, IncrementalWriteBack)
{
    Source src(project, folder);
    ASSERT_EQ(src.Open(Source::Create, false), Source::NoError);
    Get(src, "Gamma"); // extracted, unchanged
    Put(src, "Beta", "new beta");
    src.DeleteSource("Alpha");
    EXPECT_FALSE(src.StreamExists("Alpha"));
    EXPECT_EQ(src.GetIStream("Alpha"), nullptr);
    EXPECT_EQ(src.GetIOStream("Alpha"), nullptr);
    {
        auto t = src.GetTempOStream("Scratch");
        ASSERT_TRUE(t);
        *t << "temporary";
    }
    auto names = src.GetFileNames();
    EXPECT_FALSE(names->count("Alpha"));
    EXPECT_TRUE(names->count("Scratch"));
    src.DeleteSource("Delta \xc3\x9c");
    EXPECT_FALSE(names->count("Delta \xc3\x9c")); // the set callers hold sees the removal
    EXPECT_TRUE(src.mbModified);

    ASSERT_EQ(src.CopyToBlockFile(false), Source::NoError);
    EXPECT_FALSE(src.mbModified);
    auto entries = Entries(project);
    EXPECT_EQ(entries["Beta"], "new beta");
    EXPECT_EQ(entries["Gamma"], Pattern(3, 2500));
    EXPECT_FALSE(entries.count("Alpha"));
    EXPECT_FALSE(entries.count("Scratch"));
    // A second write-back copies nothing.
    const std::string before = ReadFile(project);
    ASSERT_EQ(src.CopyToBlockFile(false), Source::NoError);
    EXPECT_EQ(ReadFile(project), before);
    // With all, temporary and extracted streams are copied too.
    ASSERT_EQ(src.CopyToBlockFile(true), Source::NoError);
    EXPECT_EQ(Entries(project)["Scratch"], "temporary");
    ASSERT_EQ(src.Close(Source::Discard, false), Source::NoError);
}

TEST_F(TempFolderSourceTest, DiscardKeepsLastWriteBackAndFailedWriteBackKeepsFolder)
{
    {
        Source src(project, folder);
        ASSERT_EQ(src.Open(Source::Create, false), Source::NoError);
        Put(src, "Beta", "discarded");
        ASSERT_EQ(src.Close(Source::Discard, false), Source::NoError);
        EXPECT_EQ(Entries(project)["Beta"], Pattern(2, 1003));
    }
    Source ro(project, folder);
    ASSERT_EQ(ro.Open(Source::Create, true), Source::NoError);
    Put(ro, "Beta", "cannot be saved");
    EXPECT_EQ(ro.Close(Source::WriteBack, false), Source::CouldNotOpenCompoundFile);
    EXPECT_TRUE(std::filesystem::exists(ro.GetDirectoryName() + "Beta"));
    EXPECT_EQ(ro.Close(Source::Discard, false), Source::NoError);
}

TEST_F(TempFolderSourceTest, SaveAsWritesEveryCurrentStreamAndLeavesSourceAsItIs)
{
    const std::string copy = tmp.File("copy.kdp");
    WriteFile(copy, "an older file at the target");
    Source src(project, folder);
    ASSERT_EQ(src.Open(Source::Create, false), Source::NoError);
    Put(src, "Beta", "changed");
    {
        auto t = src.GetTempOStream("Scratch");
        *t << "kept by save-as";
    }
    src.DeleteSource("Alpha");
    ASSERT_EQ(src.SaveAs(copy), Source::NoError);
    EXPECT_FALSE(src.mbModified);
    auto entries = Entries(copy);
    EXPECT_EQ(entries["Beta"], "changed");
    EXPECT_EQ(entries["Gamma"], Pattern(3, 2500));
    EXPECT_EQ(entries["Scratch"], "kept by save-as");
    EXPECT_FALSE(entries.count("Alpha"));
    // The source's own file is untouched and the source still works.
    EXPECT_EQ(ReadFile(project), ReadFile(DataPath("blockfile_v2.kdp")));
    EXPECT_EQ(Get(src, "Beta"), "changed");
    // Saving onto the source's own file is refused.
    EXPECT_NE(src.SaveAs(project), Source::NoError);
    // A target that cannot be written leaves nothing behind.
    EXPECT_NE(src.SaveAs(tmp.File("no-folder/x.kdp")), Source::NoError);
    ASSERT_EQ(src.Close(Source::Discard, false), Source::NoError);

    // A current stream that cannot be read stops the copy with an error: an
    // entry whose name can be no file of the folder is one. The target keeps
    // what it held and the source stays modified.
    const std::string odd = tmp.File("odd.kdp");
    WriteFile(odd, ReadFile(DataPath("blockfile_v2.kdp")));
    {
        PureCompoundFileStreamSource inPlace;
        ASSERT_TRUE(inPlace.Open(odd, false));
        Put(inPlace, "a/b", "no folder file");
        ASSERT_TRUE(inPlace.Close());
    }
    WriteFile(copy, "an older file at the target");
    Source oddSrc(odd, Source::GetTempFolderName(tmp.Path().string(), odd));
    ASSERT_EQ(oddSrc.Open(Source::Create, false), Source::NoError);
    ASSERT_TRUE(oddSrc.GetFileNames()->count("a/b"));
    EXPECT_EQ(oddSrc.GetIStream("a/b"), nullptr);
    Put(oddSrc, "Beta", "changed");
    std::set<std::string> before;
    for (const auto& e : std::filesystem::directory_iterator(tmp.Path()))
        before.insert(e.path().filename().string());
    EXPECT_EQ(oddSrc.SaveAs(copy), Source::FileSystemError);
    std::set<std::string> after;
    for (const auto& e : std::filesystem::directory_iterator(tmp.Path()))
        after.insert(e.path().filename().string());
    EXPECT_EQ(after, before);
    EXPECT_TRUE(ReadFile(copy) == "an older file at the target") << "the target was replaced";
    EXPECT_TRUE(oddSrc.mbModified);
    ASSERT_EQ(oddSrc.Close(Source::Discard, false), Source::NoError);
}

// Save-as and the in-place save of a memory source meet a failing fsync,
// rename or write at every point: the answer matches the target file, which
// holds either its previous bytes or the complete new project, and no
// temporary file stays in the folder.
TEST_F(TempFolderSourceTest, SavesSurviveEveryFileSystemFailure)
{
    const std::string copy = tmp.File("copy.kdp");
    const std::string older = "an older file at the target";
    const auto folderFiles = [&] {
        std::set<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(tmp.Path()))
            names.insert(e.path().filename().string());
        return names;
    };
    Source src(project, folder);
    ASSERT_EQ(src.Open(Source::Create, false), Source::NoError);
    Put(src, "Beta", "changed");
    // Every stream in the folder already, so that each run of the save makes
    // the same writes (the copy into the folder of a stream read for the
    // first time is a write of its own).
    for (const auto& name : *src.GetFileNames())
        ASSERT_TRUE(src.GetIStream(name)) << name;
    std::set<std::string> expectedFiles;
    const int saveAsRuns = ForEachFileFault(
        [&] {
            WriteFile(copy, older);
            expectedFiles = folderFiles();
        },
        [&] { return src.SaveAs(copy) == Source::NoError; },
        [&](bool ok, const FileFaultCase&) {
            EXPECT_EQ(folderFiles(), expectedFiles);
            if (ok)
                EXPECT_EQ(Entries(copy)["Beta"], "changed");
            else
                EXPECT_EQ(ReadFile(copy), older);
        });
    EXPECT_GE(saveAsRuns, 2); // at least the new file's sync and its rename
    ASSERT_EQ(src.Close(Source::Discard, false), Source::NoError);

    const std::string bytes(5000, 'b');
    const int inPlaceRuns = ForEachFileFault(
        [&] {
            WriteFile(copy, older);
            expectedFiles = folderFiles();
        },
        [&] { return WriteFileAtomically(copy, bytes.data(), bytes.size()); },
        [&](bool ok, const FileFaultCase&) {
            EXPECT_EQ(folderFiles(), expectedFiles);
            EXPECT_EQ(ReadFile(copy), ok ? bytes : older);
        });
    EXPECT_GE(inPlaceRuns, 3);
}

TEST_F(TempFolderSourceTest, CompactionShrinksAndKeepsContent)
{
    Source src(project, folder);
    ASSERT_EQ(src.Open(Source::Create, false), Source::NoError);
    LeaveUnusedSpace(src);
    const auto sizeBefore = std::filesystem::file_size(project);
    EXPECT_GT(src.GetUnUsedFileSpace(), 50000u);
    // Names A and B are taken: C is used and A, B stay as they were.
    WriteFile(tmp.File("kaltraftmpA.dkp"), "a");
    WriteFile(tmp.File("kaltraftmpB.dkp"), "b");
    src.CompactCompoundFile();
    EXPECT_LT(std::filesystem::file_size(project), sizeBefore);
    EXPECT_FALSE(std::filesystem::exists(tmp.File("kaltraftmpC.dkp")));
    EXPECT_EQ(ReadFile(tmp.File("kaltraftmpA.dkp")), "a");
    EXPECT_EQ(Get(src, "Gamma"), Pattern(3, 2500));
    EXPECT_FALSE(src.StreamExists("Huge"));
    EXPECT_FALSE(src.mbModified);
    ASSERT_EQ(src.Close(Source::Discard, false), Source::NoError);

    for (char c = 'C'; c <= 'Y'; ++c)
        WriteFile(tmp.File(std::string("kaltraftmp") + c + ".dkp"), "x");
    Source full(project, folder);
    ASSERT_EQ(full.Open(Source::Create, false), Source::NoError);
    try {
        full.CompactCompoundFile();
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.GetInvariantText(), "Temporary file name could not be generated.");
    }
    EXPECT_EQ(Get(full, "Gamma"), Pattern(3, 2500));
}

// A project folder that takes no new file: the compacted copy cannot be
// written, and the source stays on its file with its streams.
TEST_F(TempFolderSourceTest, CompactionInAFolderThatTakesNoNewFileCannotCopy)
{
    // As a user a folder's mode binds (the superuser may write to any folder).
    kr_test::RunUnprivileged({tmp.Path().string()}, [&] {
        Source src(project, folder);
        ASSERT_EQ(src.Open(Source::Create, false), Source::NoError);
        Put(src, "Beta", "changed");
        ASSERT_EQ(chmod(tmp.Path().c_str(), 0555), 0);
        EXPECT_EQ(ThrownText<Exception>([&] { src.CompactCompoundFile(); }), "The file could not be copied.");
        ASSERT_EQ(chmod(tmp.Path().c_str(), 0700), 0);
        EXPECT_EQ(src.GetCompoundFile().GetStatus(), DvStreamE::Success);
        EXPECT_EQ(Get(src, "Beta"), "changed");
        EXPECT_EQ(Get(src, "Gamma"), Pattern(3, 2500));
        EXPECT_EQ(ReadFile(project), ReadFile(DataPath("blockfile_v2.kdp")));
        ASSERT_EQ(src.Close(Source::WriteBack, false), Source::NoError);
        EXPECT_EQ(Entries(project)["Beta"], "changed");
    });
}

// Compaction meets a failing write, file sync or rename at every point: the
// project file holds either its previous bytes or the complete compacted
// project, and the source is open on it with every stream. A refused rename
// of the compacted copy over the project leaves the project as it was.
TEST_F(TempFolderSourceTest, EveryFailureOfCompactionLeavesTheProjectFile)
{
    {
        Source src(project, folder);
        ASSERT_EQ(src.Open(Source::Create, false), Source::NoError);
        LeaveUnusedSpace(src);
        Put(src, "Beta", "changed");
        // Saved first, as a project is before it is compacted.
        ASSERT_EQ(src.CopyToBlockFile(false), Source::NoError);
        ASSERT_EQ(src.Close(Source::Discard, false), Source::NoError);
    }
    const std::string before = ReadFile(project);
    const auto expected = Entries(project);
    ASSERT_EQ(expected.at("Beta"), "changed");
    const std::string canonical = std::filesystem::canonical(project).string();
    std::unique_ptr<Source> src;
    std::string message;
    std::set<std::string> messages;
    const int runs = ForEachFileFault(
        [&] {
            if (src) {
                ASSERT_EQ(src->Close(Source::Discard, false), Source::NoError);
            }
            for (char c = 'A'; c <= 'Y'; ++c)
                std::filesystem::remove(tmp.File(std::string("kaltraftmp") + c + ".dkp"));
            WriteFile(project, before);
            src = std::make_unique<Source>(project, folder);
            ASSERT_EQ(src->Open(Source::Create, false), Source::NoError);
            // Every stream in the folder already, so that each run makes the
            // same writes.
            const auto names = src->GetFileNames();
            for (const auto& name : *names)
                ASSERT_TRUE(src->GetIStream(name)) << name;
        },
        [&] {
            message.clear();
            try {
                src->CompactCompoundFile();
                return true;
            } catch (const Exception& e) {
                message = e.GetInvariantText();
                return false;
            }
        },
        [&](bool ok, const FileFaultCase&) {
            if (ok) {
                EXPECT_EQ(Entries(project), expected);
                EXPECT_LT(std::filesystem::file_size(project), before.size());
            } else {
                messages.insert(message);
                EXPECT_TRUE(message == "The file could not be copied." || message == "The file could not be compacted.")
                    << message;
                const std::string now = ReadFile(project);
                EXPECT_TRUE(now == before) << "the project holds " << now.size() << " bytes, not its " << before.size();
                // The temporary name stays taken: by the reserved empty file
                // when the copy failed, by the complete copy when its rename
                // was refused.
                EXPECT_TRUE(std::filesystem::exists(tmp.File("kaltraftmpA.dkp")));
                if (message == "The file could not be copied.") {
                    EXPECT_EQ(std::filesystem::file_size(tmp.File("kaltraftmpA.dkp")), 0u);
                }
            }
            EXPECT_EQ(src->GetCompoundFile().GetStatus(), DvStreamE::Success);
            EXPECT_FALSE(src->GetCompoundFile().IsReadOnly());
            EXPECT_EQ(src->GetStreamFileName(), canonical);
            for (const auto& [name, bytes] : expected)
                EXPECT_EQ(Get(*src, name), bytes) << name;
        });
    EXPECT_GE(runs, 3);
    EXPECT_TRUE(messages.count("The file could not be compacted.")) << "the compacted copy's rename was not reached";
    // A later compaction takes the next name and leaves the one left behind.
    ASSERT_TRUE(std::filesystem::exists(tmp.File("kaltraftmpA.dkp")));
    const std::string left = ReadFile(tmp.File("kaltraftmpA.dkp"));
    src->CompactCompoundFile();
    EXPECT_EQ(Entries(project), expected);
    EXPECT_LT(std::filesystem::file_size(project), before.size());
    EXPECT_EQ(ReadFile(tmp.File("kaltraftmpA.dkp")), left);
    EXPECT_FALSE(std::filesystem::exists(tmp.File("kaltraftmpB.dkp")));
    ASSERT_EQ(src->Close(Source::Discard, false), Source::NoError);
}

TEST_F(TempFolderSourceTest, BookkeepingOfTemporaryStreamsAndNames)
{
    Source src(project, folder);
    ASSERT_EQ(src.Open(Source::Create, false), Source::NoError);
    {
        auto t = src.GetTempOStream("Scratch");
        ASSERT_TRUE(t);
    }
    EXPECT_FALSE(src.mbModified);
    {
        auto t = src.GetOStream("Scratch"); // an ordinary stream again
        *t << "now kept";
    }
    EXPECT_TRUE(src.mbModified);
    // Folder names are exact, the compound file's are not: both appear.
    Put(src, "GAMMA", "upper");
    auto names = src.GetFileNames();
    EXPECT_TRUE(names->count("GAMMA"));
    EXPECT_TRUE(names->count("Gamma"));
    // A stream read twice is extracted once.
    EXPECT_EQ(Get(src, "Beta"), Pattern(2, 1003));
    WriteFile(src.GetDirectoryName() + "Beta", "edited in the folder");
    EXPECT_EQ(Get(src, "Beta"), "edited in the folder");
    // DeleteSource of a name that exists nowhere changes nothing.
    ASSERT_EQ(src.CopyToBlockFile(false), Source::NoError);
    src.DeleteSource("Nowhere");
    EXPECT_FALSE(src.mbModified);
    ASSERT_EQ(src.Close(Source::Discard, false), Source::NoError);
}

TEST(TempFolderSourceLegacy, VersionOneNamesAreConvertedForTheFolder)
{
    TempFolder tmp;
    const std::string project = tmp.File("v1.kdp");
    WriteFile(project, ReadFile(DataPath("blockfile_v1.kdp")));
    Source src(project, Source::GetTempFolderName(tmp.Path().string(), project));
    ASSERT_EQ(src.Open(Source::Create, true), Source::NoError);
    // The stored bytes C3 9C are cp1252 text: "\xc3\x83" and "\xc5\x93" in UTF-8.
    ASSERT_TRUE(src.ExtractFile("Delta \xc3\x9c"));
    EXPECT_EQ(ReadFile(src.GetDirectoryName() + "Delta \xc3\x83\xc5\x93"), Pattern(4, 10));
    // The converted folder name exists only in the folder: extracting all stops there.
    EXPECT_FALSE(src.ExtractAllFiles());
    EXPECT_EQ(Source::CopyToBlockFile(src.GetCompoundFile(), *std::make_unique<std::istringstream>("x"), "Y"),
              Source::CompoundFileCorrupt); // a read-only file takes no new entry
    ASSERT_EQ(src.Close(Source::Discard, false), Source::NoError);
}

TEST_F(TempFolderSourceTest, FolderThatCannotBeDeletedGetsMarker)
{
    // As a user a folder's mode binds (the superuser could empty it).
    kr_test::RunUnprivileged({tmp.Path().string()}, [&] {
        Source src(project, folder);
        ASSERT_EQ(src.Open(Source::Create, false), Source::NoError);
        const std::string sub = src.GetDirectoryName() + "sub";
        ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
        WriteFile(sub + "/f", "x");
        ASSERT_EQ(chmod(sub.c_str(), 0500), 0);
        EXPECT_EQ(src.Close(Source::Discard, false), Source::CouldNotDeleteTempDir);
        EXPECT_TRUE(Source::PreviousDeleteOfTempDirUnsuccessfull(folder));
        EXPECT_TRUE(std::filesystem::exists(sub + "/f"));
        chmod(sub.c_str(), 0700);
    });
}

// A stream of the folder is replaced only by its complete new content: a
// write, file sync or rename that fails (a full disk) leaves the previous
// content and names the reason; bytes written after a flush, and a seek back
// into what was written, end in the stream as written.
TEST_F(TempFolderSourceTest, AFailedStreamWriteLeavesThePreviousContent)
{
    using DvFileOps::Op;
    Source src(project, folder);
    ASSERT_EQ(src.Open(Source::Create, false), Source::NoError);
    const std::string before = Pattern(5, 70000);
    const std::string after = Pattern(9, 90000);
    Put(src, "Beta", before);
    const auto write = [&] {
        auto s = src.GetOStream("Beta");
        if (!s)
            return false;
        s->write(after.data(), 40000);
        s->flush();
        s->write(after.data() + 40000, static_cast<std::streamsize>(after.size() - 40000));
        s->seekp(10);
        s->write(after.data() + 10, 5);
        s->seekp(0, std::ios_base::end);
        s->flush();
        return s->good();
    };
    const int runs = ForEachFileFault(
        [&] {
            Put(src, "Beta", before);
            src.ClearWriteFailure();
        },
        write,
        [&](bool ok, const FileFaultCase&) {
            const std::string now = Get(src, "Beta");
            if (ok) {
                EXPECT_EQ(now, after);
                return;
            }
            EXPECT_EQ(src.GetWriteFailure(), ENOSPC);
            // The first flush may have replaced the stream already.
            EXPECT_TRUE(now == before || now == after.substr(0, 40000)) << now.size();
            for (const auto& e : std::filesystem::directory_iterator(folder))
                EXPECT_EQ(e.path().filename().string().find(".saving-"), std::string::npos)
                    << "a file of the failed write stays in the folder";
        },
        ENOSPC);
    EXPECT_GE(runs, 6);
    ASSERT_EQ(src.Close(Source::Discard, false), Source::NoError);
}

// A reader that GetIStream handed out (a mapping of the folder file) keeps
// the bytes it was given while its stream is rewritten. Each reader is read
// in a child process: a mapped file cut short under it would end the
// process at the first read past its new end.
TEST_F(TempFolderSourceTest, AReaderKeepsItsBytesWhileItsStreamIsRewritten)
{
    Source src(project, folder);
    ASSERT_EQ(src.Open(Source::Create, false), Source::NoError);
    const std::string large = Pattern(6, 70000);
    Put(src, "Large", large);
    const std::pair<std::string, std::string> streams[] = {{"Gamma", Pattern(3, 2500)}, {"Large", large}};
    for (const auto& [name, old] : streams) {
        SCOPED_TRACE(name);
        auto reader = src.GetIStream(name);
        ASSERT_TRUE(reader);
        Put(src, name, "new");
        const int status = kr_test::RunInChild([&, &old = old] { return ReadAll(*reader) == old ? 0 : 1; });
        EXPECT_EQ(status, 0) << (status < 0 ? "reading ended the process" : "the reader's bytes changed");
        EXPECT_EQ(Get(src, name), "new");
    }
    ASSERT_EQ(src.Close(Source::Discard, false), Source::NoError);
}

// Closing with write-back meets a failing write, file sync or rename at every
// point: it answers success only with the changes in the project file and the
// folder gone, and a failure keeps the folder with the changes. A written-back
// file, or its folder, that cannot be synced to the disk is a failure, and so
// is a compound file whose close cannot write what it holds.
TEST_F(TempFolderSourceTest, ClosingReportsChangesThatDidNotReachTheDisk)
{
    const std::string original = ReadFile(project);
    std::unique_ptr<Source> src;
    const auto prepare = [&] {
        if (src) {
            ASSERT_EQ(src->Close(Source::Discard, false), Source::NoError);
        }
        WriteFile(project, original);
        src = std::make_unique<Source>(project, folder);
        ASSERT_EQ(src->Open(Source::Create, false), Source::NoError);
        Put(*src, "Beta", "changed");
    };
    const int runs = ForEachFileFault(
        prepare, [&] { return src->Close(Source::WriteBack, false) == Source::NoError; },
        [&](bool ok, const FileFaultCase&) {
            if (ok) {
                EXPECT_FALSE(std::filesystem::exists(folder));
                EXPECT_EQ(Entries(project)["Beta"], "changed");
            } else {
                EXPECT_EQ(ReadFile(src->GetDirectoryName() + "Beta"), "changed") << "the changes are lost";
            }
        });
    EXPECT_GE(runs, 3);

    // The syncs of the written-back file and of its folder come after those
    // of the write-back itself.
    prepare();
    DvFileOps::ClearFaults();
    ASSERT_EQ(src->CopyToBlockFile(false), Source::NoError);
    const int nWriteBackSyncs = DvFileOps::Calls(DvFileOps::Op::Fsync);
    for (const int nth : {nWriteBackSyncs + 1, nWriteBackSyncs + 2}) {
        SCOPED_TRACE(nth);
        prepare();
        DvFileOps::ClearFaults();
        DvFileOps::InjectFault(DvFileOps::Op::Fsync, nth);
        EXPECT_EQ(src->Close(Source::WriteBack, false), Source::CompoundFileCorrupt);
        EXPECT_TRUE(DvFileOps::FaultFired());
        DvFileOps::ClearFaults();
        EXPECT_EQ(ReadFile(src->GetDirectoryName() + "Beta"), "changed");
    }

    // A write-back whose new file cannot be synced leaves its changes with
    // the open compound file; a close that then cannot write them is a
    // failure too.
    ASSERT_EQ(src->Close(Source::Discard, false), Source::NoError);
    prepare();
    DvFileOps::ClearFaults();
    DvFileOps::InjectFault(DvFileOps::Op::Fsync, 1);
    EXPECT_EQ(src->CopyToBlockFile(false), Source::FileSystemError);
    EXPECT_TRUE(DvFileOps::FaultFired());
    DvFileOps::ClearFaults();
    DvFileOps::InjectFault(DvFileOps::Op::Fsync, 1);
    EXPECT_EQ(src->Close(Source::Discard, false), Source::CompoundFileCorrupt);
    EXPECT_TRUE(DvFileOps::FaultFired());
    DvFileOps::ClearFaults();
    EXPECT_TRUE(ReadFile(project) == original);
    src.reset();
}

// The names of the files in a folder.
std::set<std::string> FilesIn(const std::string& strFolder)
{
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(strFolder))
        names.insert(e.path().filename().string());
    return names;
}

// A stream read for the first time whose copy into the folder fails at any
// point (a full disk) is read from the compound file, leaves no folder file
// and no part of one, and a following write-back leaves its entry as it was.
TEST_F(TempFolderSourceTest, AFailedExtractionLeavesNoFolderFileForTheWriteBack)
{
    const std::string big = Pattern(6, 150000); // several writes into the folder
    {
        Source src(project, folder);
        ASSERT_EQ(src.Open(Source::Create, false), Source::NoError);
        Put(src, "Big", big);
        ASSERT_EQ(src.CopyToBlockFile(false), Source::NoError);
        ASSERT_EQ(src.Close(Source::Discard, false), Source::NoError);
    }
    std::unique_ptr<Source> src;
    const int runs = ForEachFileFault(
        [&] {
            if (src) {
                ASSERT_EQ(src->Close(Source::Discard, false), Source::NoError);
            }
            src = std::make_unique<Source>(project, folder);
            ASSERT_EQ(src->Open(Source::Create, false), Source::NoError);
            Put(*src, "Beta", "changed"); // something for the write-back to write
        },
        [&] { return Get(*src, "Big") == big; },
        [&](bool ok, const FileFaultCase&) {
            EXPECT_TRUE(ok) << "the stream is not read from the compound file";
            const auto files = FilesIn(folder);
            if (files.count("Big")) {
                const std::string copy = ReadFile(src->GetDirectoryName() + "Big");
                EXPECT_TRUE(copy == big) << "a part of the stream stays: " << copy.size() << " bytes";
            }
            EXPECT_EQ(files.size(), files.count("Big") + 1u) << "a file of the failed copy stays";
            ASSERT_EQ(src->CopyToBlockFile(false), Source::NoError);
            const auto entries = Entries(project);
            EXPECT_TRUE(entries.at("Big") == big) << "the entry holds " << entries.at("Big").size() << " bytes";
            EXPECT_EQ(entries.at("Beta"), "changed");
        },
        ENOSPC);
    EXPECT_GE(runs, 4); // the writes, the file sync and the rename of the copy
    ASSERT_EQ(src->Close(Source::Discard, false), Source::NoError);
}
} // namespace
} // namespace kr_test_TempFolderSource_test
