// Cutting a project into a smaller new file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <map>
#include <unistd.h>

#include "LinnerudProject.h"
#include "ThrownError.h"
#include "ProjectTestSupport.h"
#include "dvstream/StreamSourceInPlace.h"
#include "dvstream/TempFolderSource.h"
#include "nc/model/ModelInfo.h"
#include "nc/model/NCModelSignals.h"
#include "nc/model/TriState.h"
#include "nc/project/ProjectCutter.h"
#include "utl/Exception.h"

using namespace ProjectTest;

namespace
{
// Gives each case a memory-backed project with two datasets, one model summary and a few raw
// streams, plus a scratch folder on disk for the files that a cut writes.
struct Cutter : ::testing::Test
{
    Cutter()
    {
        project = NewMemoryProject(source);
        AddDataSet(*project, 1, 3, 2, "a");
        AddDataSet(*project, 2, 2, 2, "b");
        ModelInfo info;
        info.miModelNumber = 1;
        info.meModelType = 1;
        info.mDatasets = {1};
        project->SaveModelInfo(&info, ModelChangeInfo::Silent);
        project->InitModels();
        source->SetBytes(project->GetStreamName(8, 1), "workset data");
        // These bytes are no readable model, so a cut that drops the workset data has to get past
        // model 1 without its residuals and still finish.
        source->SetBytes(project->GetStreamName(9, 1), "not a model the project can read");
        source->SetBytes("Dendro_1", "tree");
        big.assign(20480, 'x');
        // The pattern repeats every 251 bytes, which does not divide the chunk length. The second
        // chunk of 10240 bytes therefore starts with value 200 and not 0, and a chunk that is
        // lost, doubled or swapped changes the result.
        for (size_t k = 0; k < big.size(); ++k)
            big[k] = static_cast<char>(k % 251);
        source->SetBytes("ncauxiliarydata", big);
        // The process number keeps test programs that run side by side out of each other's folder.
        // Cases in one process reuse the name, which works because the destructor removes the
        // folder after each of them.
        dir = std::filesystem::temp_directory_path() / ("kr_cut_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
    }
    ~Cutter() override { std::filesystem::remove_all(dir); }

    std::string Read(PureCompoundFileStreamSource& s, const std::string& name)
    {
        auto p = s.GetIStream(name);
        return p ? std::string(std::istreambuf_iterator<char>(*p), {}) : std::string("<none>");
    }

    std::shared_ptr<MemoryStreamSource> source;
    std::shared_ptr<NCProject> project;
    std::string big;
    std::filesystem::path dir;
    ScriptedSink sink;
};
} // namespace

TEST_F(Cutter, NewFileWithoutDatasetsKeepsSummariesAndIsReduced)
{
    const std::string out = (dir / "cut.kdp").string();
    // With the first three flags on, the workset data, the datasets and the dendrograms are all
    // left out. The dataset summaries must survive, since a reduced project still lists its
    // datasets from them.
    ProjectCutter::CutProject(*project, out.c_str(), true, true, true, true);
    PureCompoundFileStreamSource file;
    ASSERT_TRUE(file.Open(out, true));
    EXPECT_FALSE(file.StreamExists("ncdataset1"));
    EXPECT_FALSE(file.StreamExists("ncdataset2"));
    EXPECT_TRUE(file.StreamExists("ncdsinfo1"));
    EXPECT_TRUE(file.StreamExists("ncdsinfo2"));
    EXPECT_FALSE(file.StreamExists(project->GetStreamName(8, 1)));
    EXPECT_FALSE(file.StreamExists("Dendro_1"));
    EXPECT_EQ(Read(file, "ncauxiliarydata"), big); // two full chunks and an empty read
    // The result is a set of bits. Bit 1 stands for missing datasets and bit 2 for missing workset
    // data, so 3 means both; the cut that drops the workset data alone is expected to give exactly
    // 2.
    EXPECT_EQ(NCProject::IsReducedProject(&file) & 3, 3);
    file.Close();
    // The project and its own source are unchanged.
    EXPECT_TRUE(source->StreamExists("ncdataset1"));
}

TEST_F(Cutter, DendrogramsAreCopiedUnlessRemoved)
{
    const std::string out = (dir / "keep.kdp").string();
    ProjectCutter::CutProject(*project, out.c_str(), false, false, false, true);
    PureCompoundFileStreamSource file;
    ASSERT_TRUE(file.Open(out, true));
    EXPECT_EQ(Read(file, "Dendro_1"), "tree");
    EXPECT_TRUE(file.StreamExists("ncdataset1"));
    EXPECT_EQ(NCProject::IsReducedProject(&file) & 1, 0);
}

// Every stream is copied under its own name, whatever it holds: in the new
// file a name is an entry of the file's directory. Unpacked into a folder,
// a name that would leave the folder is refused there (no file is made) and
// every other is read back.
TEST_F(Cutter, EveryStreamNameIsCopiedAsItIsAndNeverBecomesAPath)
{
    // The names cover a climb out of the folder, a backslash, which is an ordinary character in a
    // POSIX file name, dots inside a name, a subfolder and the parent folder itself.
    const std::map<std::string, std::string> odd = {
        {"../escape", "up"}, {"a\\b", "back"}, {"notes..v2", "dots"}, {"x/y", "slash"}, {"..", "parent"}};
    for (const auto& [strName, strBytes] : odd)
        source->SetBytes(strName, strBytes);
    const std::string out = (dir / "odd.kdp").string();
    ProjectCutter::CutProject(*project, out.c_str(), false, false, false, true);
    {
        // The inner scope ends the reader's hold on the file before the same file is opened again
        // below and unpacked into a folder.
        PureCompoundFileStreamSource file;
        ASSERT_TRUE(file.Open(out, true));
        for (const auto& [strName, strBytes] : odd)
            EXPECT_EQ(Read(file, strName), strBytes) << strName;
        EXPECT_EQ(Read(file, "Dendro_1"), "tree");
        file.Close();
    }
    const std::filesystem::path folder = dir / "unpacked";
    auto pFolder = std::make_shared<CompoundFileStreamSource>(out, folder.string());
    ASSERT_EQ(pFolder->Open(CompoundFileStreamSource::Create, true), CompoundFileStreamSource::NoError);
    for (const auto& [strName, strBytes] : odd) {
        // A name is refused when it is ".." or contains a slash. That rules out "../escape", "x/y"
        // and "..", while "a\b" and "notes..v2" are plain file names and must come back with their
        // bytes.
        const bool bFolderName = strName != ".." && strName.find('/') == std::string::npos;
        auto pIn = pFolder->GetIStream(strName);
        EXPECT_EQ(pIn != nullptr, bFolderName) << strName;
        if (pIn) {
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(*pIn), {}), strBytes) << strName;
        }
    }
    // Beside the new file only its folder; nothing left the folder.
    std::vector<std::string> beside;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        beside.push_back(entry.path().filename().string());
    // A directory iterator gives entries in no set order, so the names are sorted before they are
    // compared.
    std::sort(beside.begin(), beside.end());
    EXPECT_EQ(beside, (std::vector<std::string>{"odd.kdp", "unpacked"}));
    pFolder->Close(CompoundFileStreamSource::Discard, false);
}

TEST_F(Cutter, FailedCutLeavesNoFile)
{
    // The folder "missing" is not created, so the output cannot be opened. The scratch folder must
    // then be as empty as before.
    const std::string nowhere = (dir / "missing" / "x.kdp").string();
    EXPECT_EQ(
        ThrownText<Exception>([&] { ProjectCutter::CutProject(*project, nowhere.c_str(), false, true, false, true); }),
        "The output file could not be opened.");
    EXPECT_TRUE(std::filesystem::is_empty(dir));

    // In place needs a compound file of the project's own.
    EXPECT_EQ(ThrownText<Exception>([&] { ProjectCutter::CutProject(*project, nullptr, true, false, false, true); }),
              "Internal error.\nWhen model residuals are removed from a project, the result must be saved to a new "
              "project file.");
    // An empty path asks for the in-place cut just as a null one does. The project here lives in a
    // memory source, which cannot be compacted, hence the message about the type of stream source.
    EXPECT_EQ(ThrownText<Exception>([&] { ProjectCutter::CutProject(*project, "", false, false, false, false); }),
              "Internal error.\nThe project that is to be compacted does not use the correct type of stream source.");
}

// A stream that cannot be read ends the cut: the message names the project
// by the name its file gives, and no part of the new file is left.
TEST_F(Cutter, AnUnreadableStreamNamesTheProjectByItsFileAndLeavesNoFile)
{
    // Withholds a single stream while its name stays listed by the base class. The copy therefore
    // meets the failure in the middle of its work, when the new file has already been started.
    struct UnreadableSource : MemoryStreamSource
    {
        using MemoryStreamSource::MemoryStreamSource;
        std::unique_ptr<std::istream> GetIStream(const std::string& strName) override
        {
            return strName == "ncauxiliarydata" ? nullptr : MemoryStreamSource::GetIStream(strName);
        }
    };
    auto pSource = std::make_shared<UnreadableSource>("/a/b/Test.kdp");
    auto pProject = NCProject::Create(FullProjectServices());
    ASSERT_TRUE(pProject->Init(pSource, true, {}));
    AddDataSet(*pProject, 1, 3, 2, "a");
    ASSERT_TRUE(pProject->Save());
    pSource->SetBytes("ncauxiliarydata", big);
    // The stored name differs on purpose from "Test", the stem of the path given to the source, so
    // the message shows which of the two was used.
    pProject->SetName("stored name");
    const std::string out = (dir / "cut.kdp").string();
    EXPECT_EQ(
        ThrownText<Exception>([&] { ProjectCutter::CutProject(*pProject, out.c_str(), false, false, false, true); }),
        "Could not read from the project 'Test'.");
    EXPECT_FALSE(std::filesystem::exists(out));
    EXPECT_TRUE(std::filesystem::is_empty(dir));
}

// Cutting the workset data keeps, per projection model, the mean of each
// column of its X residuals in "ncModelXAverages" + number.
TEST(CutterResiduals, ANewFileWithoutWorksetDataKeepsEachModelsResidualMeans)
{
    LinnerudProject l;
    ASSERT_TRUE(l.mpProject->Save());
    const auto dir = std::filesystem::temp_directory_path() / ("kr_cut_res_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string out = (dir / "cut.kdp").string();
    ProjectCutter::CutProject(*l.mpProject, out.c_str(), true, false, false, true);
    PureCompoundFileStreamSource file;
    ASSERT_TRUE(file.Open(out, true));
    for (const int iModel : {LinnerudProject::kPCA, LinnerudProject::kPLS}) {
        SCOPED_TRACE(iModel);
        EXPECT_FALSE(file.StreamExists(l.mpProject->GetStreamName(8, iModel)));
        EXPECT_TRUE(file.StreamExists(l.mpProject->GetStreamName(9, iModel)));
        // Stream kind 27 holds the column means that take the place of the workset data of kind 8.
        const auto pIn = file.GetIStream(l.mpProject->GetStreamName(27, iModel));
        ASSERT_NE(pIn, nullptr);
        NCDataVector<float> means;
        *pIn >> means;
        ASSERT_FALSE(pIn->fail());
        // The expected means are worked out from the project itself, whose workset data are still
        // there after the cut. The file can no longer supply the residuals.
        const NCDataMatrix<float> residuals =
            l.mModels.at(iModel)->GetXResiduals(0, false, false, TriState::No, TriState::No);
        ASSERT_EQ(means.Size(), residuals.SizeColumns());
        ASSERT_EQ(means.Size(), 3);
        // The vector counts from 1. Exact equality is right here because the expected mean is
        // narrowed to float, the type in which the stored one is read back.
        for (int c = 1; c <= means.Size(); ++c)
            EXPECT_EQ(means[c], static_cast<float>(residuals.GetColumnMean(c))) << c;
    }
    EXPECT_EQ(NCProject::IsReducedProject(&file), 2);
    file.Close();
    // The project's own source keeps its workset data.
    EXPECT_TRUE(l.mpSource->StreamExists(l.mpProject->GetStreamName(8, LinnerudProject::kPCA)));
    std::filesystem::remove_all(dir);
}

namespace
{
// A new folder under /tmp named from the prefix, holding an empty compound
// file "project.kdp"; the folder's path, empty when it could not be made.
std::string NewFolderWithAnEmptyProjectFile(const std::string& strPrefix)
{
    std::string strTemplate = "/tmp/" + strPrefix + "XXXXXX";
    // mkdtemp replaces the six X characters in the buffer itself, so strTemplate holds the real
    // path of the new folder afterwards.
    if (!::mkdtemp(strTemplate.data()))
        return {};
    PureCompoundFileStreamSource file;
    // The file is opened for writing and closed at once. The close has to succeed too, since the
    // callers open this file as an existing project file.
    if (!file.Open(strTemplate + "/project.kdp", false) || !file.Close())
        return {};
    return strTemplate;
}
} // namespace

// In place, on the project's own file: the datasets and dendrograms go, the
// workset data stay (they go only into a new file), and the project is
// saved and its file compacted.
TEST(CutterInPlace, DatasetsAndDendrogramsGoAndTheFileIsSavedAndCompacted)
{
    const std::string strDir = NewFolderWithAnEmptyProjectFile("kr_cut_inplace_");
    ASSERT_FALSE(strDir.empty());
    const std::string strFile = strDir + "/project.kdp";
    // Opens the compound file on disk anew for each question. The answer is then what the
    // compaction wrote, not what the unpacked working folder happens to hold.
    const auto stored = [&](const std::string& strName) {
        PureCompoundFileStreamSource reader;
        if (!reader.Open(strFile, true))
            return std::string("<unreadable>");
        auto p = reader.GetIStream(strName);
        return p ? std::string(std::istreambuf_iterator<char>(*p), {}) : std::string("<none>");
    };
    auto pFolder = std::make_shared<CompoundFileStreamSource>(strFile, strDir + "/folder");
    ASSERT_EQ(pFolder->Open(CompoundFileStreamSource::Create, false), CompoundFileStreamSource::NoError);
    {
        // The project lives in an inner scope so that it is gone before its stream source is
        // closed and the folder is deleted below.
        auto pProject = NCProject::Create(FullProjectServices());
        ASSERT_TRUE(pProject->Init(pFolder, true, {}));
        AddDataSet(*pProject, 1, 3, 2, "a");
        AddDataSet(*pProject, 2, 2, 2, "b");
        for (const auto& [strName, strBytes] :
             std::map<std::string, std::string>{{"Dendro_1", "tree"}, {"ncwsdata1", "workset data"}}) {
            auto pOut = pFolder->GetOStream(strName);
            ASSERT_NE(pOut, nullptr);
            *pOut << strBytes;
        }
        ASSERT_TRUE(pProject->Save());
        ASSERT_TRUE(pFolder->StreamExists("ncdataset1"));
        ScriptedSink sink;
        // The first flag asks for the workset data to go as well, yet "ncwsdata1" is expected to
        // survive, because in place that request has no effect on them.
        ProjectCutter::CutProject(*pProject, nullptr, true, true, true, false);
        EXPECT_EQ(pProject->GetNumDataSets(), 0);
        // The cut ends in a save of its own, so the project has no unsaved change left although
        // its datasets were just deleted.
        EXPECT_FALSE(pProject->IsDirty());
        for (const char* szGone : {"ncdataset1", "ncdataset2", "ncdsinfo1", "Dendro_1"})
            EXPECT_EQ(stored(szGone), "<none>") << szGone;
        EXPECT_EQ(stored("ncwsdata1"), "workset data");
        EXPECT_NE(stored("ncproject"), "<none>");
        // The project goes on over its compacted file.
        EXPECT_TRUE(pFolder->StreamExists("ncwsdata1"));
    }
    pFolder->Close(CompoundFileStreamSource::Discard, false);
    std::filesystem::remove_all(strDir);
}

// In place, a save that fails is reported: nothing is compacted over it.
TEST(CutterInPlace, AFailedSaveIsReported)
{
    // Refuses to open "ncproject" for writing once mbRefuse is set and passes everything else on.
    // A save then breaks at that one stream, while the other streams can still be written.
    struct RefusingFolder : CompoundFileStreamSource
    {
        using CompoundFileStreamSource::CompoundFileStreamSource;
        std::unique_ptr<std::ostream> GetOStream(const std::string& strName) override
        {
            return mbRefuse && strName == "ncproject" ? nullptr : CompoundFileStreamSource::GetOStream(strName);
        }
        bool mbRefuse = false;
    };
    const std::string strDir = NewFolderWithAnEmptyProjectFile("kr_cut_refused_");
    ASSERT_FALSE(strDir.empty());
    const std::string strFile = strDir + "/project.kdp";
    auto pFolder = std::make_shared<RefusingFolder>(strFile, strDir + "/folder");
    ASSERT_EQ(pFolder->Open(CompoundFileStreamSource::Create, false), CompoundFileStreamSource::NoError);
    {
        auto pProject = NCProject::Create(FullProjectServices());
        ASSERT_TRUE(pProject->Init(pFolder, true, {}));
        AddDataSet(*pProject, 1, 3, 2, "a");
        ASSERT_TRUE(pProject->Save());
        ScriptedSink sink;
        // Set only after the first save, which has to succeed so that there is a stored project to
        // cut.
        pFolder->mbRefuse = true;
        // The failed save must surface as an exception with this text. A cut that went on to
        // compact the file would hide that the deletion was not stored.
        EXPECT_EQ(
            ThrownText<Exception>([&] { ProjectCutter::CutProject(*pProject, nullptr, false, true, false, false); }),
            "The project could not be saved.");
    }
    pFolder->Close(CompoundFileStreamSource::Discard, false);
    std::filesystem::remove_all(strDir);
}
