/*
 * Drives a project through its life over stream sources held in memory: creation, change, save,
 * reopening, refusal of damaged or outdated files, signals and destruction. The usual path is
 * NewMemoryProject, which fills a source with the first streams, then a change and Save, then
 * NCProject::GetProject on a copy of that source, so that what the reopened project knows comes
 * from stored bytes. Refusal tests alter one stream before the open and look at two results, the
 * thrown text and the errors gathered by a ScriptedSink that has to exist before the open. Golden
 * fixtures pin the byte layout, so reading and writing back must reproduce them exactly.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "utl/ConfigurationSection.h"
#include "utl/XmlSection.h"

#include "nc/dataset/NCDataSetSignals.h"
#include "nc/model/ModelOptions.h"
#include "nc/project/NCProjectSignals.h"
#include "nc/project/ProjectVersion.h"
#include "nc/spectral/ChainedSModel.h"
#include "nc/spectral/PluginTransform.h"
#include "nc/util/NCError.h"

#include "ProjectTestSupport.h"
#include "ProjectTestUtil.h"
#include "tests/submodules/common-lib/dvstream/StoredVersionCheck.h"

using namespace ProjectTest;

TEST(Project, FreshProjectDefaults)
{
    // No Init call follows, so the project has no source and everything checked here comes from
    // construction alone.
    auto pProject = NCProject::Create(FullProjectServices());
    EXPECT_EQ(pProject->GetStoredName(), "Untitled");
    EXPECT_EQ(pProject->GetActiveModel(), 0);
    EXPECT_EQ(pProject->GetActivePredictionset(), 0);
    // Its variable table holds the constant variable and its observation
    // table the primary label: what every table starts with, nothing unsaved.
    EXPECT_NE(pProject->GetVariables().GetInfo(UNIQUEID_CONSTANT), nullptr);
    EXPECT_FALSE(pProject->GetVariables().IsDirty());
    EXPECT_FALSE(pProject->GetObservations().IsDirty());
    EXPECT_FALSE(pProject->IsDirty());
    // Its first change makes it so.
    pProject->AddSecondaryObservationID("batch");
    EXPECT_TRUE(pProject->IsDirty());
    // Each call uses up an id, so the two lines depend on their order: the first id handed out is
    // 1, the next 2.
    EXPECT_EQ(pProject->GenerateUniqueID(), 1u);
    EXPECT_EQ(pProject->GenerateUniqueID(), 2u);
    EXPECT_FALSE(pProject->IsBatch());
    EXPECT_TRUE(pProject->AreEmbeddedScriptsBlocked());
    EXPECT_EQ(pProject->GetSelf(), pProject);
    // The setter refuses 5, but reading a stored state does not apply this limit;
    // StoredTransformStateIsReadAndWrittenAsStored reads 7 and -1 without an error.
    EXPECT_THROW(pProject->SetTransformState(5), NCInternalError);
}

TEST(Project, NewProjectWritesItsFirstStreams)
{
    std::shared_ptr<MemoryStreamSource> pSource;
    // The path has directories and two dots to show what GetName cuts off: the directories and the
    // last extension go, the inner dot stays, which leaves "My.proj".
    auto pProject = NewMemoryProject(pSource, "/a/b/My.proj.dkp");
    ASSERT_NE(pProject, nullptr);
    for (const char* szStream : {"ncvariables", "ncobservations", "ncproject", "NCVersionInfo"})
        EXPECT_TRUE(pSource->StreamExists(szStream)) << szStream;
    EXPECT_EQ(pProject->GetFileVersion(), 13);
    EXPECT_EQ(pProject->GetName(), "My.proj");
    EXPECT_FALSE(pProject->IsDirty());
    // A source with an empty path can still be initialized. GetName then gives an empty text, not
    // the "Untitled" that GetStoredName reports for a fresh project.
    auto pNoName = std::make_shared<MemoryStreamSource>("");
    auto pOther = NCProject::Create(FullProjectServices());
    ASSERT_TRUE(pOther->Init(pNoName, true, {}));
    EXPECT_EQ(pOther->GetName(), "");
}

TEST(Project, StateStreamRoundTripsThroughSaveAndReopen)
{
    std::shared_ptr<MemoryStreamSource> pSource;
    auto pProject = NewMemoryProject(pSource);
    ASSERT_NE(pProject, nullptr);
    pProject->SetTransformState(3);
    // The second name ends in a two-byte UTF-8 character, so the round trip also covers text
    // outside ASCII.
    pProject->SetClassNames({"A", "B\xC3\xA9"});
    pProject->SetIDNames({{7u, "seven"}, {2u, "two"}});
    pProject->SetDefaultWorksetDataSets({1, 3});
    pProject->SetFreezePythonEnvironment("numpy==1.26");
    NCProjectOptions options;
    options.mi2 = 55;
    options.mbBatchCVGroups = false;
    pProject->SetProjectOptions(options);
    BatchImportSettings batch;
    batch.meProjectType = BatchImportSettings::eBatchProject;
    batch.miBatchSeries = 2;
    batch.miUnitSeries = 3;
    // The project takes the values into an object of its own, as the address check below shows, so
    // the local batch need not outlive the call. The next call passes that very object back in,
    // and a setter that cleared its target before copying would lose the values there.
    pProject->SetBatchImportSettings(&batch);
    // The project's own settings given back are kept.
    pProject->SetBatchImportSettings(pProject->GetBatchImportSettings());
    ASSERT_NE(pProject->GetBatchImportSettings(), &batch);
    EXPECT_EQ(pProject->GetBatchImportSettings()->miUnitSeries, 3);
    // Drawn before the save so that the stored counter already includes it. The reopened project
    // must go on at uLastID + 1; a counter that started again would hand out ids that stored items
    // may already carry.
    const unsigned int uLastID = pProject->GenerateUniqueID();
    ASSERT_TRUE(pProject->IsDirty());
    ASSERT_TRUE(pProject->Save());
    EXPECT_FALSE(pProject->IsDirty());

    // The open works on a copy of the streams, so the first project stays alive on its own source
    // and can be compared with the reopened one.
    auto pReopened = NCProject::GetProject(CopySource(*pSource), EmptyConvertProjectFunc, false, FullProjectServices());
    EXPECT_EQ(pReopened->GetProjectID(), pProject->GetProjectID());
    EXPECT_EQ(pReopened->GetStoredName(), "Test");
    EXPECT_EQ(pReopened->GetTransformState(), 3);
    EXPECT_EQ(pReopened->GetClassNames(), pProject->GetClassNames());
    EXPECT_EQ(pReopened->GetIDNames(), pProject->GetIDNames());
    EXPECT_EQ(pReopened->GetDefaultWorksetDataSets(), (std::vector<int>{1, 3}));
    EXPECT_EQ(pReopened->GetFreezePythonEnvironment(), "numpy==1.26");
    EXPECT_TRUE(pReopened->GetProjectOptions() == options);
    const BatchImportSettings* pBatch = pReopened->GetBatchImportSettings();
    ASSERT_NE(pBatch, nullptr);
    EXPECT_EQ(pBatch->miBatchSeries, 2);
    EXPECT_EQ(pBatch->miUnitSeries, 3);
    // This series was not set above, so -1 is the default of the settings, carried through the
    // save unchanged.
    EXPECT_EQ(pBatch->miPhaseIterationSeries, -1);
    EXPECT_EQ(pReopened->GenerateUniqueID(), uLastID + 1);
    EXPECT_FALSE(pReopened->IsDirty());
}

namespace
{
// A script filter stating the package requirements given (none when empty).
std::shared_ptr<PluginTransform> RequiringScript(const std::shared_ptr<NCProject>& pProject,
                                                 const std::string& strRequirements)
{
    // The requirements are not among the constructor's arguments. They are set afterwards, and an
    // empty text counts as stating none.
    auto pScript = std::make_shared<PluginTransform>(pProject, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "",
                                                     "smooth", "lab", "S", false, "a = 1\n", "");
    pScript->SetRequirements(strRequirements);
    return pScript;
}

// Dataset iNumber of the project made by a chain of the filters, the chain
// stored in its stream.
void FilteredBy(NCProject& project, MemoryStreamSource& source, int iNumber, const ChainedSModel::Members& members)
{
    // The arguments after the number are rows, then columns: three observations and two variables
    // here.
    const auto pDataSet = AddDataSet(project, iNumber, 3, 2, "filtered" + std::to_string(iNumber));
    const auto pChain = ChainedSModel::Create(project.GetSelf(), members, {iNumber});
    const ObservationInfoVector rows = pDataSet->GetObservationInfoVector();
    // The chain and each of its members get the same rows for the same dataset number, and this
    // happens before the chain is streamed, so that the stored bytes include it.
    pChain->SetObservationInfos(rows, {iNumber});
    for (const auto& pMember : members)
        pMember->SetObservationInfos(rows, {iNumber});
    std::ostringstream os;
    os << *pChain;
    // A fatal assertion in a helper returns from the helper only. The calling test runs on and is
    // still marked as failed.
    ASSERT_FALSE(os.fail());
    // The chain's bytes go straight into the source under the stream name built from its filter
    // id. The dataset then refers to the chain by that same id, so the two must agree for the
    // chain to be found.
    source.SetBytes(NCProject::StaticGetStreamName(23, pChain->GetFilterID()), os.str());
    // The link to the filter has to be set before SaveDataSet, or the stored dataset would not
    // carry it.
    pDataSet->SetSource(NCDataContainerBase::eSpectral, pChain->GetFilterID());
    project.SaveDataSet(pDataSet);
}
} // namespace

// Without a stored text, the Python environment of a project is what its
// first script filter stating requirements asks for.
TEST(Project, PythonEnvironmentFallsBackToTheFirstScriptFilterRequirements)
{
    std::shared_ptr<MemoryStreamSource> pSource;
    auto pProject = NewMemoryProject(pSource);
    EXPECT_EQ(pProject->GetFreezePythonEnvironment(), "");
    // A script without requirements is passed over; the first that states
    // some gives the text, a later one does not.
    FilteredBy(*pProject, *pSource, 1, {RequiringScript(pProject, "")});
    EXPECT_EQ(pProject->GetFreezePythonEnvironment(), "");
    // Dataset 2 covers the search inside one chain: its first member states nothing, so the second
    // supplies the text. Dataset 3 states "pandas" but comes later, and the reopened project must
    // not report it.
    FilteredBy(*pProject, *pSource, 2,
               {RequiringScript(pProject, ""), RequiringScript(pProject, "numpy>=1.24\nscipy")});
    FilteredBy(*pProject, *pSource, 3, {RequiringScript(pProject, "pandas")});
    ASSERT_TRUE(pProject->Save());
    // The reopened project has none of the script objects made above, so its answer has to come
    // from the stored chains.
    auto pReopened = NCProject::GetProject(CopySource(*pSource), EmptyConvertProjectFunc, false, FullProjectServices());
    ASSERT_NE(pReopened, nullptr);
    EXPECT_EQ(pReopened->GetFreezePythonEnvironment(), "numpy>=1.24\nscipy");
    // The stored text wins and is what the project keeps.
    pReopened->SetFreezePythonEnvironment("torch==2.2");
    EXPECT_EQ(pReopened->GetFreezePythonEnvironment(), "torch==2.2");
}

TEST(Project, StateStreamMatchesTheGoldenBytes)
{
    std::shared_ptr<MemoryStreamSource> pSource;
    auto pProject = NewMemoryProject(pSource, "Golden.kdp");
    ASSERT_NE(pProject, nullptr);
    const std::string golden = ReadFixture("ncproject_golden.bin");
    // Read the golden state, write it back: the same bytes.
    pSource->SetBytes("ncproject", golden);
    // The project is already initialized with a state of its own. ReadState replaces that state in
    // place from the bytes just put into the source.
    ASSERT_TRUE(pProject->ReadState());
    EXPECT_EQ(pProject->GetProjectID(), 0x12345678u);
    EXPECT_EQ(pProject->GetStoredName(), "Golden");
    EXPECT_EQ(pProject->GetTransformState(), 2);
    EXPECT_EQ(pProject->GetClassNames(), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(pProject->GetIDNames().at(7u), "seven");
    EXPECT_EQ(pProject->GetDefaultWorksetDataSets(), (std::vector<int>{1, 3}));
    EXPECT_EQ(pProject->GetFreezePythonEnvironment(), "numpy==1.0");
    EXPECT_TRUE(pProject->GetProjectOptions() == NCProjectOptions());
    // Comparing whole streams catches what the getters above cannot show, such as a changed field
    // order or width.
    ASSERT_TRUE(pProject->SaveState());
    EXPECT_EQ(pSource->GetBytes("ncproject"), golden);
}

// The stored transform state is read as it is, also outside 0..4, and a
// save writes it back unchanged.
TEST(Project, StoredTransformStateIsReadAndWrittenAsStored)
{
    std::shared_ptr<MemoryStreamSource> pSource;
    auto pProject = NewMemoryProject(pSource, "Golden.kdp");
    ASSERT_NE(pProject, nullptr);
    const std::string golden = ReadFixture("ncproject_golden.bin");
    constexpr std::size_t kStateAt = 306; // item 8, after the name "Golden"
    // Guards the fixed offset. The ten bytes from 300 on must be the six letters of "Golden"
    // followed by 02 00 00 00, so the state starts at 306. The explicit length 10 is needed
    // because the literal contains zero bytes and would otherwise end after the 02.
    ASSERT_EQ(golden.substr(kStateAt - 6, 10), std::string("Golden\x02\0\0\0", 10));
    for (const std::int32_t iState : {4, 7, -1, 0x7fffffff}) {
        SCOPED_TRACE(iState);
        std::string stored = golden;
        // The shifts work on the unsigned form, which is well defined for negative states too. The
        // loop writes the low byte first: 7 becomes 07 00 00 00 and -1 becomes FF FF FF FF.
        const auto u = static_cast<std::uint32_t>(iState);
        for (int b = 0; b < 4; ++b)
            stored[kStateAt + b] = static_cast<char>((u >> (8 * b)) & 0xffu);
        pSource->SetBytes("ncproject", stored);
        ASSERT_TRUE(pProject->ReadState());
        EXPECT_EQ(pProject->GetTransformState(), iState);
        // The id and the Python text are read from the same patched stream. If they are still
        // right, the patch hit the four state bytes and nothing else.
        EXPECT_EQ(pProject->GetProjectID(), 0x12345678u);
        EXPECT_EQ(pProject->GetFreezePythonEnvironment(), "numpy==1.0");
        ASSERT_TRUE(pProject->SaveState());
        EXPECT_EQ(pSource->GetBytes("ncproject"), stored);
    }
}

TEST(Project, ProjectOptionsGoldenBytesAndOlderDefaults)
{
    // The model-options part of the golden bytes is the model options' own
    // stored default; when their format changes, rerun the fixture script.
    NCModelOptions modelOptions;
    // Checked first and fatally, so that a changed model options format is reported as such and
    // not as a puzzling difference in the project options below.
    ASSERT_EQ(Bytes(modelOptions), ReadFixture("mo_default.bin"));
    NCProjectOptions options;
    EXPECT_EQ(Bytes(options), ReadFixture("po_default.bin"));
    // The older bytes are read into a fresh object, and the four values below are what a reader of
    // such a file must end up with.
    std::istringstream older(ReadFixture("po_older.bin"), std::ios::binary);
    NCProjectOptions read;
    older >> read;
    ASSERT_FALSE(older.fail());
    EXPECT_EQ(read.mu10, 1);
    EXPECT_EQ(read.mu11, 1);
    EXPECT_EQ(read.mu12, 0);
    EXPECT_FALSE(read.mbBatchCVGroups);
    // A stored class version 2 is refused.
    std::string v2 = ReadFixture("po_default.bin");
    // The stream opens with 02 00 and the letters P and O, so the class version begins at index 4.
    // Setting that byte to 2 alters the version and leaves the rest of the record as it was.
    ASSERT_EQ(v2.substr(0, 4), std::string("\x02\x00PO", 4));
    v2[4] = 2;
    std::istringstream newer(v2, std::ios::binary);
    // A refused version shows as a failed stream, not as an exception, so a caller has to test the
    // stream after reading.
    newer >> read;
    EXPECT_TRUE(newer.fail());
}

TEST(Project, SettingOptionsEqualToTheCurrentOnesChangesNothing)
{
    std::shared_ptr<MemoryStreamSource> pSource;
    auto pProject = NewMemoryProject(pSource);
    int iRaised = 0;
    // The scoped connection ends with the test. The slot refers to a local counter and must not
    // stay connected to a signal that other tests raise as well.
    boost::signals2::scoped_connection c = NCSignals::ConnectProjectOptionsChanged([&](NCProject&) { ++iRaised; });
    // A newly made object is passed, so the setter has to compare by value. Equal options raise no
    // signal and leave the project clean.
    pProject->SetProjectOptions(NCProjectOptions());
    EXPECT_EQ(iRaised, 0);
    EXPECT_FALSE(pProject->IsDirty());
    NCProjectOptions changed;
    changed.mbCacheState = false;
    pProject->SetProjectOptions(changed);
    EXPECT_EQ(iRaised, 1);
    EXPECT_TRUE(pProject->IsDirty());
}

TEST(Project, OpeningRefusesFilesWithoutUsableVersionRecord)
{
    std::shared_ptr<MemoryStreamSource> pSource;
    // The project itself is dropped at once. Only the streams it wrote are needed, as the starting
    // point for each case.
    ASSERT_NE(NewMemoryProject(pSource), nullptr);
    struct Case
    {
        std::uint16_t uCreator;
        std::uint16_t uModifier;
        const char* szError; // null: opens
    };
    // The creator version is judged first: 4 is refused with the "loaded" message although the
    // modifier is 13. Creator 5 passes, and then the modifier decides: 13 opens, while 5 gets as
    // far as initializing and fails there with the other message.
    const Case cases[] = {
        {4, 13, "The project could not be loaded."},
        {5, 13, nullptr},
        {5, 5, "The project could not be initialized."},
    };
    for (const Case& c : cases) {
        // Made anew in each round, so the error count checked below starts from zero and belongs
        // to this case alone.
        ScriptedSink sink;
        auto pCopy = CopySource(*pSource);
        ProjectVersion version;
        version.muCreatorProjectVersion = c.uCreator;
        version.muModifierProjectVersion = c.uModifier;
        pCopy->SetBytes("NCVersionInfo", Bytes(version));
        try {
            auto pProject = NCProject::GetProject(pCopy, EmptyConvertProjectFunc, false, FullProjectServices());
            // Reached only when the open returned. For a case that expects an error the text is
            // not null, so this line also reports an open that should have failed.
            EXPECT_EQ(c.szError, nullptr) << c.uCreator << " " << c.uModifier;
            // The file version of an opened project is the creator's version, 5 here, and not the
            // modifier's 13.
            EXPECT_EQ(pProject->GetFileVersion(), c.uCreator);
        } catch (const NCError& e) {
            ASSERT_NE(c.szError, nullptr) << Text(e);
            EXPECT_EQ(Text(e), c.szError);
        }
        if (c.uModifier == 5) {
            ASSERT_EQ(sink.mErrors.size(), 1u);
            EXPECT_EQ(sink.mErrors[0], "Initializing Project: The project was created by a version that is no "
                                       "longer supported.");
        }
    }
    auto pNoVersion = CopySource(*pSource);
    // A file with no version record at all is refused with the same text as one whose creator
    // version is too old.
    pNoVersion->DeleteSource("NCVersionInfo");
    try {
        NCProject::GetProject(pNoVersion, EmptyConvertProjectFunc, false, FullProjectServices());
        ADD_FAILURE();
    } catch (const NCError& e) {
        EXPECT_EQ(Text(e), "The project could not be loaded.");
    }
}

TEST(Project, MissingOrDamagedCoreStreamFailsTheOpenClearly)
{
    std::shared_ptr<MemoryStreamSource> pSource;
    ASSERT_NE(NewMemoryProject(pSource), nullptr);
    for (const char* szStream : {"ncvariables", "ncobservations", "ncproject"}) {
        // Each of the three streams is tried twice, once missing and once cut to its first 20
        // bytes, which makes six opens. Both kinds of damage must give the same messages.
        for (const bool bDelete : {true, false}) {
            ScriptedSink sink;
            auto pCopy = CopySource(*pSource);
            if (bDelete)
                pCopy->DeleteSource(szStream);
            else
                pCopy->SetBytes(szStream, pCopy->GetBytes(szStream).substr(0, 20));
            try {
                NCProject::GetProject(pCopy, EmptyConvertProjectFunc, false, FullProjectServices());
                ADD_FAILURE() << szStream;
            } catch (const NCError& e) {
                EXPECT_EQ(Text(e), "The project could not be initialized.");
            }
            // The thrown error stays general, and the stream at fault is named only in the
            // reported one. Exactly one report is allowed, so a layer further up must not report
            // the failure again.
            ASSERT_EQ(sink.mErrors.size(), 1u) << szStream;
            EXPECT_EQ(sink.mErrors[0], std::string("Initializing Project: The project file is damaged: its stream ") +
                                           szStream + " cannot be read.");
        }
    }
}

TEST(Project, DamagedStateStreamIsRefusedAtEveryByte)
{
    std::shared_ptr<MemoryStreamSource> pSource;
    auto pProject = NewMemoryProject(pSource);
    const std::string golden = ReadFixture("ncproject_golden.bin");
    for (std::size_t n = 0; n + 1 < golden.size(); ++n) {
        // The same project is used for all reads, so each one runs on whatever state the reads
        // before it left behind.
        pSource->SetBytes("ncproject", golden.substr(0, n));
        EXPECT_FALSE(pProject->ReadState()) << n;
    }
    for (std::size_t i = 0; i < golden.size(); ++i) {
        std::string bad = golden;
        // Inverts all eight bits of one byte, so the value is sure to change. The result of
        // ReadState is left open, because a changed byte inside a text or a number can still be a
        // valid value. An exception of a type other than the one caught below fails the test.
        bad[i] = static_cast<char>(~bad[i]);
        pSource->SetBytes("ncproject", bad);
        try {
            pProject->ReadState();
        } catch (const Exception& e) {
            // Some damage is told apart: a count of calibration transfers
            // (not supported yet), a directory of a newer release, a stored
            // value out of its range. Each is a clear error, never a crash.
            EXPECT_FALSE(Text(e).empty());
        }
    }
}

TEST(Project, SettingsDocumentIsSavedAndOlderImportInfoMoved)
{
    std::shared_ptr<MemoryStreamSource> pSource;
    auto pProject = NewMemoryProject(pSource);
    // In the older form ImportInfo is the root of the document itself. Reading it must yield a
    // document that has ImportInfo as a section below its root.
    pSource->SetBytes("ProjectSettings", "<ImportInfo Kind=\"csv\"><Column Name=\"a\"/></ImportInfo>");
    auto pSettings = NCProject::GetProjectSettings(*pSource);
    // CreateSubSection returns the section that is already there with its content, as the keys
    // read below show, and does not start an empty one.
    auto pImport = pSettings->CreateSubSection("ImportInfo");
    std::string strKind;
    EXPECT_TRUE(pImport->ReadKey("Kind", strKind));
    EXPECT_EQ(strKind, "csv");
    EXPECT_EQ(pImport->NumSubSections("Column"), 1);

    // Reopened, the migrated document is what Save writes.
    auto pReopened = NCProject::GetProject(CopySource(*pSource), EmptyConvertProjectFunc, false, FullProjectServices());
    pReopened->GetProjectSettings("Charts")->WriteKey("Colour", "blue");
    pReopened->SetIsDirty(true);
    ASSERT_TRUE(pReopened->Save());
    // The save went into the copy that the reopened project owns, not into pSource, so the bytes
    // are fetched through the project. The cast holds because that copy is a source in memory.
    const std::string strSaved =
        pReopened->GetSharedDataSource()
            ? static_cast<MemoryStreamSource&>(*pReopened->GetSharedDataSource()).GetBytes("ProjectSettings")
            : std::string();
    EXPECT_NE(strSaved.find("<ProjectSettings>"), std::string::npos) << strSaved;
    EXPECT_NE(strSaved.find("Colour=\"blue\""), std::string::npos) << strSaved;
    // The first and the last match are at the same position only if the section does not occur
    // twice, so a move that left a second copy behind would show here.
    EXPECT_EQ(strSaved.find("<ImportInfo Kind"), strSaved.rfind("<ImportInfo Kind")) << strSaved;
}

// A settings document that does not parse fails the open and is kept as it
// is stored: it is never replaced by an empty document that a later save
// would write over it.
TEST(Project, SettingsDocumentThatDoesNotParseFailsTheOpen)
{
    std::shared_ptr<MemoryStreamSource> pSource;
    ASSERT_NE(NewMemoryProject(pSource), nullptr);
    // Charts is never closed and the last end tag is cut off, so the text is not well-formed XML.
    const std::string strBroken = "<ProjectSettings><Charts Colour=\"red\"></Broken";
    pSource->SetBytes("ProjectSettings", strBroken);
    auto pCopy = CopySource(*pSource);
    ScriptedSink sink;
    try {
        NCProject::GetProject(pCopy, EmptyConvertProjectFunc, false, FullProjectServices());
        ADD_FAILURE() << "opened";
    } catch (const NCError& e) {
        EXPECT_EQ(Text(e), "The project could not be initialized.");
    }
    EXPECT_EQ(sink.mErrors, std::vector<std::string>{"Initializing Project: An error occurred during parsing."});
    // Looks at the very source the failed open worked on, since a write during the open would have
    // landed there.
    EXPECT_EQ(pCopy->GetBytes("ProjectSettings"), strBroken);
}

TEST(Project, SaveOfAProjectWithoutVersionRecordWritesUnknownCreator)
{
    std::shared_ptr<MemoryStreamSource> pSource;
    auto pProject = NewMemoryProject(pSource);
    // Removed after the project was opened, so the save finds no earlier record from which to take
    // the creator.
    pSource->DeleteSource("NCVersionInfo");
    ASSERT_TRUE(pProject->Save());
    const auto pVersion = ProjectVersion::GetProjectVersion(pSource.get());
    ASSERT_NE(pVersion, nullptr);
    // The saving program enters itself as modifier only. The creator is recorded as unknown with
    // version 0 and is not made up from the modifier.
    EXPECT_EQ(pVersion->mstrCreatorApp, "<unknown>");
    EXPECT_EQ(pVersion->muCreatorProjectVersion, 0);
    EXPECT_EQ(pVersion->mstrModifierApp, "KALTRA-R");
    EXPECT_EQ(pVersion->muModifierProjectVersion, 11);
}

TEST(Project, FailedSaveStaysDirtyAndKeepsTheEarlierStreams)
{
    std::shared_ptr<MemoryStreamSource> pSource;
    auto pProject = NewMemoryProject(pSource);
    // A snapshot of all streams, so the check after the failed save covers the whole source and
    // not just the state stream.
    const auto before = pSource->Snapshot();
    pProject->SetClassNames({"changed"});
    pSource->SetReadOnly(true);
    EXPECT_FALSE(pProject->Save());
    EXPECT_TRUE(pProject->IsDirty());
    EXPECT_EQ(pSource->Snapshot(), before);
    pSource->SetReadOnly(false);
    // The class names are not set again. The change is still held by the project, and the dirty
    // flag kept after the failure is what tells a caller that a second save is due.
    EXPECT_TRUE(pProject->Save());
    EXPECT_FALSE(pProject->IsDirty());
}

// A write that fails after the project's own stream was written: the save
// fails and the project stays dirty.
TEST(Project, ASaveWhoseLaterWriteFailsStaysDirty)
{
    for (const char* szFailing : {"NCVersionInfo", "ProjectSettings"}) {
        SCOPED_TRACE(szFailing);
        auto pSource = std::make_shared<FailingSource>("/a/b/Test.kdp");
        auto pProject = NCProject::Create(FullProjectServices());
        ASSERT_TRUE(pProject->Init(pSource, true, {}));
        // The first save makes sure that both streams exist before one of them is made to fail.
        ASSERT_TRUE(pProject->Save());
        ASSERT_TRUE(pSource->StreamExists(szFailing));
        pProject->SetClassNames({"changed"});
        const std::string before = pSource->GetBytes("ncproject");
        pSource->mFailing = {szFailing};
        EXPECT_FALSE(pProject->Save());
        // The state stream is written before the failing one, so a failed save can leave new state
        // beside older streams. Unlike with the read-only source, the earlier bytes are not
        // restored, which is why the project must stay dirty until a later save succeeds.
        EXPECT_NE(pSource->GetBytes("ncproject"), before) << "the project's stream was written";
        EXPECT_TRUE(pProject->IsDirty());
        pSource->mFailing.clear();
        EXPECT_TRUE(pProject->Save());
        EXPECT_FALSE(pProject->IsDirty());
    }
}

TEST(Project, LockPasswordIsOnlyCompared)
{
    std::shared_ptr<MemoryStreamSource> pSource;
    auto pProject = NewMemoryProject(pSource);
    EXPECT_FALSE(pProject->IsLocked());
    // Without a lock the empty password matches, so a caller can run the check without asking
    // IsLocked first.
    EXPECT_TRUE(pProject->CheckLockPassWord(""));
    ASSERT_TRUE(pProject->SetLockPassWord("pa55", "mine"));
    EXPECT_TRUE(pProject->IsLocked());
    EXPECT_TRUE(pProject->CheckLockPassWord("pa55"));
    // A leading part of the password is not enough; the whole text has to match.
    EXPECT_FALSE(pProject->CheckLockPassWord("pa5"));
    EXPECT_EQ(pSource->GetBytes("NCVersionInfo").find("pa55"), std::string::npos);
    // A save keeps the lock.
    ASSERT_TRUE(pProject->Save());
    EXPECT_TRUE(pProject->CheckLockPassWord("pa55"));
    // Setting an empty password is the way to remove the lock.
    ASSERT_TRUE(pProject->SetLockPassWord("", ""));
    EXPECT_FALSE(pProject->IsLocked());
}

TEST(Project, DestroyingRaisesProjectDestroyingOnceWithTheTablesStillThere)
{
    // What the listener finds in the variable and observation tables while
    // the project is destroyed: the names they hold.
    int iRaised = 0;
    std::vector<std::string> variables, observations;
    // The slot writes to the locals above. They are declared before the connection and so
    // destroyed after it, which means no late signal can reach a dead variable.
    boost::signals2::scoped_connection c = NCSignals::ConnectProjectDestroying([&](NCProject& p) {
        ++iRaised;
        for (const auto& [id, pInfo] : p.GetVariables().GetInfos())
            if (id != UNIQUEID_CONSTANT)
                variables.push_back(pInfo->GetUserID(1));
        for (const auto& [id, pInfo] : p.GetObservations().GetInfos())
            observations.push_back(pInfo->GetUserID(1));
    });
    {
        // The inner block holds the only project pointer of this test. Leaving it releases the
        // project, and the signal has to come from that destruction.
        std::shared_ptr<MemoryStreamSource> pSource;
        auto pProject = NewMemoryProject(pSource);
        ASSERT_NE(pProject, nullptr);
        AddDataSet(*pProject, 1, 2, 3, "held");
        EXPECT_EQ(iRaised, 0);
    }
    EXPECT_EQ(iRaised, 1);
    // The order in which the tables list their entries is not what is tested, so the names are
    // sorted before the comparison. A second signal would show up as doubled names.
    std::sort(variables.begin(), variables.end());
    std::sort(observations.begin(), observations.end());
    EXPECT_EQ(variables, (std::vector<std::string>{"v1", "v2", "v3"}));
    EXPECT_EQ(observations, (std::vector<std::string>{"o1", "o2"}));
}

// The project follows a removal from one of its datasets before any other
// listener: one connected before the project was made already finds the
// variable no dataset uses purged and the dataset's summary rewritten.
TEST(Project, ItsRemovalHandlerRunsBeforeListenersConnectedEarlier)
{
    std::shared_ptr<MemoryStreamSource> pSource;
    std::shared_ptr<NCProject> pProject;
    int iCalls = 0;
    bool bPurged = false;
    int nSummaryColumns = -1;
    // Connected while pProject is still null, and at the back. A handler that the project later
    // added at the back as well would run after this one, so the expectations below hold only if
    // the project puts its own handler ahead of the listeners already there.
    boost::signals2::scoped_connection early = NCSignals::ConnectVarObsDeleted(
        [&](NCDataSet& ds, const NCSignals::DeletedItems&, const NCSignals::DeletedItems&) {
            // The signal is shared by all projects, so removals from others are ignored. The
            // dataset knows its project through the DatasetProjectServices interface, and the cast
            // brings both pointers to that type before they are compared.
            if (!pProject || ds.GetProject().get() != static_cast<const DatasetProjectServices*>(pProject.get()))
                return;
            ++iCalls;
            bPurged = pProject->GetVariables().GetInfosByUserID(1)->GetInfo("v2") == nullptr;
            pProject->ClearDatasetInfo(1);
            const auto pSummary = pProject->GetDataSetSummary(1);
            nSummaryColumns = pSummary ? pSummary->GetVarIDs().Size() : -1;
        },
        boost::signals2::at_back);
    pProject = NewMemoryProject(pSource);
    ASSERT_NE(pProject, nullptr);
    const auto pDataSet = AddDataSet(*pProject, 1, 2, 3, "a");
    // Column positions count from 1, so 2 stands for "v2". Of the three columns two remain, which
    // is the number expected in the summary.
    NCIntegralVector<int, -99> columns{2};
    ASSERT_TRUE(pDataSet->RemoveVariable(&columns, false, false));
    EXPECT_EQ(iCalls, 1);
    EXPECT_TRUE(bPurged);
    EXPECT_EQ(nSummaryColumns, 2);
}

TEST(Project, SignalsRunInConnectionOrderAndThePredsetBlockDropsEmissions)
{
    auto pProject = NCProject::Create(FullProjectServices());
    std::vector<std::string> calls;
    auto slot = [&](NCProject&, bool, int i) { calls.push_back('p' + std::to_string(i)); };
    // The same slot is connected twice, so one emission adds two entries to calls.
    boost::signals2::scoped_connection c1 = NCSignals::ConnectPredsetChanged(slot);
    boost::signals2::scoped_connection c2 = NCSignals::ConnectPredsetChanged(slot);
    NCSignals::RaisePredsetChanged(*pProject, true, 1);
    EXPECT_EQ(calls, (std::vector<std::string>{"p1", "p1"}));
    // An emission made while the signal is disabled is dropped and not queued: "p2" does not turn
    // up after enabling, and the next entries are the two for 3.
    NCSignals::DisablePredsetChanged();
    NCSignals::RaisePredsetChanged(*pProject, true, 2);
    NCSignals::EnablePredsetChanged();
    NCSignals::RaisePredsetChanged(*pProject, true, 3);
    EXPECT_EQ(calls, (std::vector<std::string>{"p1", "p1", "p3", "p3"}));
    c2.disconnect();
    // A slot that raises another signal on the same thread does not block.
    boost::signals2::scoped_connection c3 =
        NCSignals::ConnectModelDeleted([&](NCProject& p, int i) { NCSignals::RaisePredsetChanged(p, true, i); });
    // The number 9 travels through the ModelDeleted slot into a nested PredsetChanged. With c2
    // disconnected only one listener is left, so the four earlier entries grow to five.
    NCSignals::RaiseModelDeleted(*pProject, 9);
    EXPECT_EQ(calls.back(), "p9");
    EXPECT_EQ(calls.size(), 5u);
}

TEST(Project, DatasetsRoundTripAndAnOpenChangedDatasetMakesTheProjectDirty)
{
    std::shared_ptr<MemoryStreamSource> pSource;
    auto pProject = NewMemoryProject(pSource);
    auto pFirst = AddDataSet(*pProject, 1, 4, 3, "first");
    // Number 3 leaves a gap on purpose, to tell positions from numbers: position 2 holds dataset
    // 3. The next free number is 4, so the gap at 2 is not filled.
    AddDataSet(*pProject, 3, 2, 2, "second");
    EXPECT_EQ(pProject->GetNumDataSets(), 2);
    EXPECT_EQ(pProject->GetDataSetNumber(2), 3);
    EXPECT_EQ(pProject->GetNextFreeDataSetNumber(), 4);
    ASSERT_TRUE(pProject->Save());
    EXPECT_FALSE(pProject->IsDirty());

    // A value changed in memory: dirty while the dataset lives.
    ASSERT_TRUE(pFirst->SetValue(1, 1, 42.0f, false, false, false));
    EXPECT_TRUE(pProject->IsDirty());
    // This drops the last pointer to the changed dataset, and the unsaved 42 goes with it. The
    // project does not keep the dataset alive itself, so nothing is left to save and it is clean
    // again.
    pFirst.reset();
    EXPECT_FALSE(pProject->IsDirty());

    auto pReopened = NCProject::GetProject(CopySource(*pSource), EmptyConvertProjectFunc, false, FullProjectServices());
    ASSERT_EQ(pReopened->GetNumDataSets(), 2);
    EXPECT_EQ(pReopened->GetDataSetNumber(1), 1);
    EXPECT_EQ(pReopened->GetDataSetNumber(2), 3);
    // A position past the last dataset gives -1 and no exception.
    EXPECT_EQ(pReopened->GetDataSetNumber(3), -1);
    auto pRead = pReopened->GetDataSet(1);
    ASSERT_NE(pRead, nullptr);
    EXPECT_EQ(pRead->GetName(), "first");
    const NCDataMatrix<float> values = pRead->GetData(false, nullptr);
    ASSERT_EQ(values.SizeRows(), 4);
    ASSERT_EQ(values.SizeColumns(), 3);
    // Rows and columns count from 1, and the test data are row plus a tenth of the column: 1.1 at
    // row 1, column 1 and 4.3 at row 4, column 3.
    EXPECT_EQ(values[1][1], 1.1f);
    EXPECT_EQ(values[4][3], 4.3f);
    EXPECT_EQ(pRead->GetObservationID(2, 1), "o2");
    // While pRead is held, a second request returns the same object and not another copy, so
    // changes made through either pointer are seen by both.
    EXPECT_EQ(pReopened->GetDataSet(1), pRead);
    EXPECT_EQ(pReopened->GetDataSetInfo(3)->GetName(), "second");
    // GetDataSet takes a dataset number, not a position. Two datasets exist, but none has the
    // number 2.
    EXPECT_EQ(pReopened->GetDataSet(2), nullptr);
    EXPECT_EQ(pReopened->GetVariables().GetVariableInfo(pRead->GetVarIDs()[1])->GetUserID(1), "v1");
}

// The state stream is read at its current version only: any other version is
// refused and the project keeps the state it had.
TEST(Project, StateOfAnotherStoredVersionIsRefused)
{
    std::shared_ptr<MemoryStreamSource> pSource;
    auto pProject = NewMemoryProject(pSource, "Golden.kdp");
    ASSERT_NE(pProject, nullptr);
    const std::string golden = ReadFixture("ncproject_golden.bin");
    ASSERT_TRUE(pProject->SaveState());
    const std::string before = pSource->GetBytes("ncproject");
    // If the project's own state equalled the golden one, the loop could not tell a refused read
    // from an accepted one.
    ASSERT_NE(before, golden);
    // 3 and 5 lie on either side of 4, the value left out of the list. 0x104 has 4 as its low
    // byte, so a check that looked at that byte alone would let it through.
    for (const std::uint16_t nVersion : {0, 3, 5, 0x104, 0xffff}) {
        SCOPED_TRACE(nVersion);
        pSource->SetBytes("ncproject", StoredVersionCheck::WithVersion(golden, "Project", nVersion));
        EXPECT_FALSE(pProject->ReadState());
        // Writing the state back after the refusal shows what the project now holds. Equal bytes
        // mean that nothing from the refused stream was taken over, not even in part.
        ASSERT_TRUE(pProject->SaveState());
        EXPECT_EQ(pSource->GetBytes("ncproject"), before);
    }
    // The unaltered golden bytes are accepted by the same project, so the refusals above came from
    // the version alone.
    pSource->SetBytes("ncproject", golden);
    ASSERT_TRUE(pProject->ReadState());
    ASSERT_TRUE(pProject->SaveState());
    EXPECT_EQ(pSource->GetBytes("ncproject"), golden);
}

namespace
{
// A source in memory that counts its clean-ups.
class CleanUpCountingSource : public MemoryStreamSource
{
public:
    // Only counts and reports success; the base class is not called, so the streams stay in place
    // for either outcome.
    bool CleanUp() override
    {
        ++mnCleanUps;
        return true;
    }
    int mnCleanUps = 0;
};
} // namespace

// A cancel while the project is being read ends the open with the project
// handed to the caller, who closes it and its source: the source is left as
// it is. A failed read has the source clean up.
TEST(Project, ACancelledOpenLeavesTheSourceToTheCallerAndAFailedOneCleansItUp)
{
    std::shared_ptr<MemoryStreamSource> pSource;
    ASSERT_NE(NewMemoryProject(pSource), nullptr);
    const auto copyOf = [&] {
        // The streams are copied one by one because the copy has to be of the counting type.
        auto pCopy = std::make_shared<CleanUpCountingSource>();
        for (const auto& [name, bytes] : pSource->Snapshot())
            pCopy->SetBytes(name, bytes);
        ProjectVersion version;
        // With creator and modifier at 5 the open gets past the creator check. One source layout
        // thus serves both endings: a conversion function that throws cancels the open, and one
        // that does nothing lets it run on to the refusal. The record is written after the copy
        // because the snapshot brings its own NCVersionInfo.
        version.muCreatorProjectVersion = 5;
        version.muModifierProjectVersion = 5;
        pCopy->SetBytes("NCVersionInfo", Bytes(version));
        return pCopy;
    };
    ScriptedSink sink;
    auto pCancelled = copyOf();
    try {
        NCProject::GetProject(
            pCancelled, [](NCProject&) { throw CancelException(); }, false, FullProjectServices());
        ADD_FAILURE() << "a cancelled open returned";
    } catch (const CloseProjectAndSourceException& e) {
        // The exception carries the project, which keeps it alive after GetProject has been left
        // and still attached to its source, so the caller can close both.
        ASSERT_NE(e.GetProject(), nullptr);
        EXPECT_EQ(e.GetProject()->GetDataSource(), pCancelled.get());
        // Clone returns an object the caller owns, hence the unique_ptr. The clone refers to the
        // same project and does not make a second one.
        const std::unique_ptr<CloseProjectAndSourceException> pClone(e.Clone());
        EXPECT_EQ(pClone->GetProject(), e.GetProject());
    }
    EXPECT_EQ(pCancelled->mnCleanUps, 0);
    // A cancel is the user's choice, so nothing is reported as an error.
    EXPECT_TRUE(sink.mErrors.empty());

    auto pRefused = copyOf();
    EXPECT_THROW(NCProject::GetProject(pRefused, EmptyConvertProjectFunc, false, FullProjectServices()), NCError);
    EXPECT_EQ(pRefused->mnCleanUps, 1);
}
