/*
 * Checks that a dataset answers queries about its contents, survives being written and read, and
 * treats incomplete or damaged records in a defined way. One fixture supplies a project with three
 * observations and three variables; the tests create datasets from it or read prepared records
 * into other ones. Reading depends on that project: observations are looked up there, and defaults
 * for absent entries come from its series and its summary. The last tests alter stored bytes and
 * check that the target keeps its own name, number and values.
 */
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include <gtest/gtest.h>

#include "DatasetTestUtil.h"
#include "StoredDatasetRecord.h"
#include "TestProject.h"
#include "dvstream/CompoundFile.h"
#include "dvstream/DvStreamError.h"
#include "dvstream/EntryStream.h"
#include "dvstream/GenericStreamFuncs.h"
#include "dvstream/StreamSourceInPlace.h"
#include "dvstream/StreamDirectory.h"
#include "nc/dataset/DataSetInfo.h"
#include "nc/dataset/DateTimeVariableInfo.h"
#include "nc/dataset/dataset.h"
#include "nc/util/NCError.h"
#include "utl/Precondition.h"
#include "tests/submodules/common-lib/dvstream/StoredVersionCheck.h"

namespace
{
struct Project : ::testing::Test
{
    // The rows are o1/u1, o2/u2 and o3/u3. The variables are a plain quantitative one, a
    // qualitative one with two levels and one with the formula X*2, registered under the
    // identifiers that varIDs lists as columns.
    Project()
    {
        project->GetObservations().AddSecondaryID("Unit");
        for (int i = 1; i <= 3; ++i)
            rows.push_back(project->AddObservation({'o' + std::to_string(i), 'u' + std::to_string(i)}));
        auto& vars = project->GetVariables();
        vars.AddVariable(
            std::make_unique<QuantitativeVariableInfo>("X", 10u, "", -1, -1, VariableInfo::REGULAR_VARIABLE), nullptr);
        vars.AddVariable(std::make_unique<QualitativeVariableInfo>(
                             "Q", 11u, NCStringVector(std::vector<std::string>{"lo", "hi"}), ""),
                         nullptr);
        vars.AddVariable(
            std::make_unique<QuantitativeVariableInfo>("G", 12u, "X*2", -1, -1, VariableInfo::REGULAR_VARIABLE),
            nullptr);
        // Each value spells its place, so row 3, column 1 holds 31 and a misplaced row or column
        // shows in the number. G is filled the same way, not by its formula.
        for (int r = 1; r <= 3; ++r)
            for (int c = 1; c <= 3; ++c)
                values(r, c, static_cast<float>(r * 10 + c));
        // The qualitative column stores a level as a number counted from 1, so 2 means hi in row
        // 2.
        values(2, 2, 2.0f);
    }

    // Create takes the observation list by move, so a copy is handed over and the fixture's rows
    // remain usable for further datasets and comparisons.
    std::shared_ptr<NCDataSet> Make(int number = 7)
    {
        ObservationInfoVector obs = rows;
        return NCDataSet::Create(project, "DS", number, &values, std::move(obs), &varIDs, {1, 2}, {1}, "log");
    }

    std::shared_ptr<TestProject> project = TestProject::Make();
    ObservationInfoVector rows;
    NCIntegralVector<unsigned int, 0u> varIDs{10u, 11u, 12u};
    NCDataMatrix<float> values{3, 3, -99.0f};
};
} // namespace

TEST_F(Project, CreatedDatasetAnswersTheContainerInterface)
{
    auto ds = Make();
    EXPECT_TRUE(ds->IsDirty());
    EXPECT_EQ(ds->SizeObservations(), 3);
    EXPECT_EQ(ds->SizeVariables(), 3);
    EXPECT_EQ(ds->GetDataType(), NCDataContainerBase::eRegular);
    EXPECT_EQ(ds->GetSourceID(), UNIQUEID_UNKNOWN);
    EXPECT_EQ(ds->GetDatasetVersion(), 13);
    EXPECT_EQ(ds->GetObservationID(2, 2), "u2");
    // Row 4 is past the end. It is tolerated here, while GetStrValue treats rows 4 and 0 as a
    // violated precondition.
    EXPECT_EQ(ds->GetObservationID(4, 1), "");
    EXPECT_EQ(ds->GetVariableID(2, 1), "Q");
    EXPECT_EQ(ds->GetStrValue(2, 2), "hi");
    EXPECT_EQ(ds->GetStrValue(1, 1), "11");
    EXPECT_THROW(ds->GetStrValue(4, 1), PreconditionViolation);
    EXPECT_THROW(ds->GetStrValue(0, 1), PreconditionViolation);
    EXPECT_EQ(ds->GetData(false, nullptr)[3][3], 33.0f);
    EXPECT_EQ(ds->GetBatchNames().Size(), 0);

    // Created by number alone, the dataset is an empty shell to read into: not dirty, and showing
    // observation series 1.
    auto empty = NCDataSet::Create(project, 9);
    EXPECT_FALSE(empty->IsDirty());
    EXPECT_EQ(empty->SizeObservations(), 0);
    EXPECT_EQ(empty->GetUsedObsAliases(), (std::vector<int>{1}));
}

TEST_F(Project, StoredInACompoundFileAndReadBackUnchanged)
{
    auto ds = Make();
    // mkdtemp overwrites the X characters in place, so this has to be a writable array.
    char folder[] = "/tmp/kr_dataset_test_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    // Removes the folder on an early return from a failed ASSERT as well. It is declared before
    // the file object, so the file object is destroyed first.
    struct Cleanup
    {
        std::string folder;
        ~Cleanup() { std::filesystem::remove_all(folder); }
    } cleanup{folder};
    CompoundFile cf;
    ASSERT_EQ(cf.Open(std::string(folder) + "/p.kdp", DvStreamE::ReadWrite), DvStreamE::Success);
    {
        // The braces end the writing stream before the same entry is opened for reading.
        auto out = cf.GetIOStream("ncdataset7", "wb");
        ASSERT_TRUE(out);
        *out << *ds;
        ASSERT_TRUE(out->good());
    }
    // Writing clears the dirty flag that creation had set.
    EXPECT_FALSE(ds->IsDirty());
    auto back = NCDataSet::Create(project, 7);
    {
        auto in = cf.GetIOStream("ncdataset7", "rb");
        ASSERT_TRUE(in);
        *in >> *back;
        ASSERT_FALSE(in->fail());
    }
    EXPECT_FALSE(back->IsDirty());
    EXPECT_EQ(back->GetName(), "DS");
    EXPECT_EQ(back->GetImportLog(), "log");
    EXPECT_EQ(ToStd(back->GetVarIDs()), ToStd(varIDs));
    EXPECT_EQ(back->GetObservationInfoVector().Infos(), rows.Infos());
    EXPECT_EQ(back->GetUsedObsAliases(), (std::vector<int>{1, 2}));
    EXPECT_EQ(back->GetUsedVarAliases(), (std::vector<int>{1}));
    EXPECT_EQ(back->GetDatasetVersion(), 13);
    EXPECT_EQ(back->GetSpectralIDName(), "");
    const auto data = back->GetData(false, nullptr);
    for (int r = 1; r <= 3; ++r)
        EXPECT_EQ(ToStd(data[r]), ToStd(values[r]));
}

namespace
{
// An "NCDS" record with the given entries of a three-row dataset, as older
// builds or damaged files hold it.
std::string DatasetRecord(const ObservationInfoVector& rows, const NCIntegralVector<unsigned int, 0u>& varIDs,
                          const NCDataMatrix<float>& values, bool bTrimEntries, std::int32_t trimIndex)
{
    // When given, the trimming holds a single entry, and variable 10 points to it by an index
    // counted from 0. So 0 is valid and 5 is past the end.
    std::optional<StoredTrimming> trimming;
    if (bTrimEntries)
        trimming = StoredTrimming{
            std::vector<std::map<unsigned int, float>>(1), {{10u, trimIndex}}, {std::make_shared<TrimdVarStruct>()}};
    return StoredDatasetRecord(rows, varIDs, values, trimming);
}
} // namespace

TEST_F(Project, MissingOptionalEntriesGetProjectDefaults)
{
    // Set before reading, because a record without a stored type takes it from the project: with a
    // batch series it becomes a batch dataset.
    project->GetObservations().SetRawBatchID(2);
    std::stringstream in(DatasetRecord(rows, varIDs, values, true, 0));
    auto ds = NCDataSet::Create(project, 3);
    in >> *ds;
    ASSERT_FALSE(in.fail());
    EXPECT_EQ(ds->GetDataType(), NCDataContainerBase::eBatch);
    EXPECT_EQ(ds->GetSourceID(), UNIQUEID_UNKNOWN);
    EXPECT_EQ(ds->GetUsedObsAliases(), (std::vector<int>{1, 2}));
    EXPECT_EQ(ds->GetUsedVarAliases(), (std::vector<int>{1}));
    // A record without a stored version reports 0, in contrast to the 13 of a newly created
    // dataset.
    EXPECT_EQ(ds->GetDatasetVersion(), 0);
    EXPECT_EQ(ds->GetSpectralIDName(), "Spectral ID");
    EXPECT_TRUE(ds->IsSortStateKnown());
    EXPECT_EQ(ds->GetTrimIndex().at(10u), 0);
    // The batch texts u1, u2 and u3 differ, so each row forms its own batch.
    ASSERT_EQ(ds->GetBatchNames().Size(), 3);
}

TEST_F(Project, MissingSeriesListsComeFromTheProjectsSummary)
{
    // Three series of observations and of variables; the project's summary
    // of the dataset shows series 1 and 3 of each.
    project->GetObservations().AddSecondaryID("Third");
    project->GetVariables().AddSecondaryID("W2");
    project->GetVariables().AddSecondaryID("W3");
    ObservationInfoVector shownRows = rows;
    // This dataset serves to fill the summary. The record read below holds no series lists, so
    // leaving out series 2 can come from the summary alone.
    const auto shown =
        NCDataSet::Create(project, "DS", 3, &values, std::move(shownRows), &varIDs, {1, 3}, {1, 3}, "log");
    project->mpSummary = std::make_shared<NCDataSetInfo>(shown);
    {
        std::stringstream in(DatasetRecord(rows, varIDs, values, true, 0));
        auto ds = NCDataSet::Create(project, 3);
        in >> *ds;
        ASSERT_FALSE(in.fail());
        EXPECT_EQ(ds->GetUsedObsAliases(), (std::vector<int>{1, 3}));
        EXPECT_EQ(ds->GetUsedVarAliases(), (std::vector<int>{1, 3}));
        EXPECT_EQ(ds->GetObservationID(2, 2), "");
    }
    // Without a summary every series of the project is shown.
    project->mpSummary.reset();
    // The record is read into a new dataset, since the series lists are settled while reading.
    std::stringstream in(DatasetRecord(rows, varIDs, values, true, 0));
    auto ds = NCDataSet::Create(project, 3);
    in >> *ds;
    ASSERT_FALSE(in.fail());
    EXPECT_EQ(ds->GetUsedObsAliases(), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(ds->GetUsedVarAliases(), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(ds->GetObservationID(2, 2), "u2");
}

TEST_F(Project, DamagedRecordsAreRefused)
{
    {
        // The trimming entries are required, unlike those for which the project supplies defaults.
        std::stringstream in(DatasetRecord(rows, varIDs, values, false, 0));
        auto ds = NCDataSet::Create(project, 3);
        try {
            in >> *ds;
            FAIL() << "read without trimming entries";
        } catch (const DvStreamError& e) {
            EXPECT_NE(e.GetInvariantText().find("ReadFromStreamDir failed."), std::string::npos)
                << e.GetInvariantText();
        }
    }
    {
        // The trimming list has one entry, so index 5 points past its end.
        std::stringstream in(DatasetRecord(rows, varIDs, values, true, 5));
        auto ds = NCDataSet::Create(project, 3);
        EXPECT_THROW(in >> *ds, NCError);
    }
    {
        // Two identifiers stand against a matrix of three columns.
        NCIntegralVector<unsigned int, 0u> twoVars{10u, 11u};
        std::stringstream in(DatasetRecord(rows, twoVars, values, true, 0));
        auto ds = NCDataSet::Create(project, 3);
        EXPECT_THROW(in >> *ds, NCError);
    }
    {
        ObservationInfoVector unknown = rows;
        // The vector takes a pointer, so stranger has to outlive its use there. The matrix gets 4
        // rows to match, which leaves the unknown identifier as the one thing wrong.
        ObservationInfo stranger("x", 424242u);
        unknown.push_back(&stranger);
        NCDataMatrix<float> four(4, 3, 1.0f);
        std::stringstream in(DatasetRecord(unknown, varIDs, four, true, 0));
        auto ds = NCDataSet::Create(project, 3);
        EXPECT_THROW(in >> *ds, NCInternalError);
    }
}

TEST_F(Project, LocalCentringNeedsTheProject)
{
    auto ds = Make();
    // Drops the fixture's reference. The dataset does not keep the project alive, so from here on
    // it has none.
    project.reset();
    // The plain values stay readable; the local centres lived in the project.
    EXPECT_EQ(ds->GetData(false, nullptr)[1][1], 11.0f);
    try {
        ds->GetData(true, nullptr);
        FAIL() << "no error";
    } catch (const NCError& e) {
        EXPECT_EQ(e.GetInvariantText(), "The dataset DS has no project to take local centring from.");
    }
}

TEST_F(Project, ReducedCopies)
{
    auto ds = Make();
    // The list names what to leave out, with true for rows and false for columns. If nothing would
    // remain, the result is null rather than an empty dataset.
    EXPECT_EQ(ds->NewReducedDataset(true, {1, 2, 3}), nullptr);
    EXPECT_EQ(ds->NewReducedDataset(false, {1, 2, 3}), nullptr);
    auto cols = ds->NewReducedDataset(false, {2});
    ASSERT_TRUE(cols);
    EXPECT_TRUE(cols->IsDirty());
    EXPECT_EQ(ToStd(cols->GetVarIDs()), (std::vector<unsigned int>{10u, 12u}));
    EXPECT_EQ(ToStd(cols->GetData(false, nullptr)[2]), (std::vector<float>{21, 23}));
    EXPECT_EQ(cols->SizeObservations(), 3);
    // Positions refer to the source, so leaving out 1 and 3 keeps o2, which becomes row 1 of the
    // copy.
    auto rowsLeft = ds->NewReducedDataset(true, {1, 3});
    ASSERT_TRUE(rowsLeft);
    EXPECT_EQ(rowsLeft->SizeObservations(), 1);
    EXPECT_EQ(rowsLeft->GetObservationID(1, 1), "o2");
    EXPECT_EQ(ToStd(rowsLeft->GetData(false, nullptr)[1]), (std::vector<float>{21, 2, 23}));
    // The source is untouched.
    EXPECT_EQ(ds->SizeVariables(), 3);
    EXPECT_EQ(ds->GetData(false, nullptr)[1][2], 12.0f);
}

TEST_F(Project, GeneratedVariablesAndTimeVector)
{
    EXPECT_FALSE(NCDataSet::HasGeneratedVariables(*project, NCIntegralVector<unsigned int, 0u>()));
    EXPECT_TRUE(NCDataSet::HasGeneratedVariables(*project, varIDs));
    // Neither X nor Q has a formula, and then the result is null, not an empty list. With G
    // included, the list pairs its formula with its identifier.
    EXPECT_EQ(NCDataSet::GetGenVarList(*project, NCIntegralVector<unsigned int, 0u>{10u, 11u}), nullptr);
    const auto list = NCDataSet::GetGenVarList(*project, varIDs);
    ASSERT_TRUE(list);
    EXPECT_EQ(*list, (std::vector<std::pair<std::string, unsigned int>>{{"X*2", 12u}}));

    auto ds = Make();
    EXPECT_EQ(ds->GetDateTimeVector().Size(), 0);
    // The project gains a time variable for which the existing dataset has no column. That is an
    // error, whereas a project without time variables just gives an empty vector.
    project->GetVariables().AddVariable(std::make_unique<DateTimeVariableInfo>("T", 20u, DvTimeUtl::ExactFormat, "yyyy",
                                                                               "yyyy", DvTimeUtl::SimpDateTime(),
                                                                               DvTimeUtl::Day),
                                        nullptr);
    EXPECT_THROW(ds->GetDateTimeVector(), NCError);
}

TEST_F(Project, VariableIdsFromTheDatasetOrItsIdentifierStream)
{
    EXPECT_EQ(NCDataSet::GetVariableIDs(*project, 7).Size(), 0); // no dataset, no source
    // The source holds one identifier stream per dataset, named by a fixed prefix and the dataset
    // number.
    auto source = std::make_unique<MemCompoundFileStreamSource>();
    source->Open();
    {
        auto out = source->GetOStream("ncDataSetVariables7");
        ASSERT_TRUE(out);
        *out << NCIntegralVector<unsigned int, 0u>{12u, 10u};
    }
    {
        auto out = source->GetOStream("ncDataSetVariables8");
        ASSERT_TRUE(out);
        *out << "damaged";
    }
    project->mpSource = std::move(source);
    EXPECT_EQ(ToStd(NCDataSet::GetVariableIDs(*project, 7)), (std::vector<unsigned int>{12u, 10u}));
    // The stream for 8 holds a text instead of an identifier vector. It gives an empty result
    // without throwing, the same as number 9, which has no stream.
    EXPECT_EQ(NCDataSet::GetVariableIDs(*project, 8).Size(), 0);
    EXPECT_EQ(NCDataSet::GetVariableIDs(*project, 9).Size(), 0);
    // A dataset held by the project takes precedence over its stream: the result changes from {12,
    // 10} to {10, 11, 12}.
    project->mDataSets[7] = Make();
    EXPECT_EQ(ToStd(NCDataSet::GetVariableIDs(*project, 7)), ToStd(varIDs));
}

TEST_F(Project, StreamHoldsTheEntriesOfTheRecord)
{
    auto ds = Make();
    std::stringstream ss;
    ss << *ds;
    // The record's own header comes first, then the base header. Both have to be consumed in this
    // order before the directory can be opened.
    UStreamableData header(4, "NCDS");
    ASSERT_TRUE(header.Check(ss));
    EXPECT_EQ(header.GetUStreamVersionNumber(), 4);
    UStreamableData base(1, "USB");
    ASSERT_TRUE(base.Check(ss));
    InputStreamDirectory dir(ss);
    ASSERT_TRUE(dir.IsOpen());
    for (std::uint16_t entry = 0; entry <= 20; ++entry) {
        // Entries 2, 3 and 14 belong to the batch, phase and centring records, which this dataset
        // does not have.
        const bool expected = entry != 2 && entry != 3 && entry != 14;
        EXPECT_EQ(dir.GetInput(entry) != nullptr, expected) << entry;
    }
    std::string name;
    ASSERT_TRUE(ReadFromStreamDir(name, dir, 4, true));
    EXPECT_EQ(name, "DS");
    std::vector<std::int32_t> usedObs;
    ASSERT_TRUE(ReadFromStreamDir(usedObs, dir, 17, true));
    EXPECT_EQ(usedObs, (std::vector<std::int32_t>{1, 2}));
    std::int32_t version = 0;
    ASSERT_TRUE(ReadFromStreamDir(version, dir, 19, true));
    EXPECT_EQ(version, 13);
    dir.Close();
}

// Releases before 4 are converted by the project before it reads datasets:
// meeting one of their versions is the conversion error; any other version
// but 4 is refused.
TEST_F(Project, OnlyTheReadableRangeIsRead)
{
    const auto ds = Make();
    // The factory uses the fixture's Make and gives the target another number and name than the
    // record, so values taken over from the record would show.
    StoredVersionCheck::Case c{"dataset", StoredVersionCheck::Bytes(*ds), "NCDS", 1, 4, 4, [this] {
                                   auto p = Make(9);
                                   p->SetName("Other");
                                   return p;
                               }};
    // A refused version marks the batch information stale (a stored flag),
    // so the target's bytes change there; the next test checks the rest.
    c.bOwnHeader = false;
    StoredVersionCheck::ExpectReadableRange(c);
}

// Whatever the stored version, a read leaves the dataset not dirty and its
// batch information stale; a refused one changes nothing else.
TEST_F(Project, AnyReadOfTheRecordLeavesTheDatasetCleanAndItsBatchInformationStale)
{
    const std::string bytes = StoredVersionCheck::Bytes(*Make());
    // Versions 1 and 3 lie below the readable 4 and end in the conversion error; 0, 5 and 0xffff
    // make the read return false.
    for (const std::uint16_t version : {0, 1, 3, 5, 0xffff}) {
        SCOPED_TRACE(version);
        auto target = Make(9);
        target->SetName("Other");
        // Both flags start opposite to what is expected after the read, so the later checks show a
        // real change.
        ASSERT_TRUE(target->IsDirty());
        ASSERT_FALSE(target->IsBatchInfoStale());
        bool bConverted = false;
        try {
            EXPECT_FALSE(StoredVersionCheck::Read(*target, StoredVersionCheck::WithVersion(bytes, "NCDS", version)));
        } catch (const PreconditionViolation&) {
            bConverted = true;
        }
        EXPECT_EQ(bConverted, version == 1 || version == 3);
        EXPECT_FALSE(target->IsDirty());
        EXPECT_TRUE(target->IsBatchInfoStale());
        EXPECT_EQ(target->GetName(), "Other");
        EXPECT_EQ(target->GetNumber(), 9);
        EXPECT_EQ(target->GetData(false, nullptr)[2][3], 23.0f);
    }
}

// A record whose base part cannot be read (a damaged base header, or the
// stream ending inside it) fails as a whole and leaves the dataset not dirty
// with its batch information stale; its values and names stay.
TEST_F(Project, AFailedBaseReadLeavesTheDatasetCleanAndItsBatchInformationStale)
{
    const std::string bytes = StoredVersionCheck::Bytes(*Make());
    // The tag is stored behind its length, 3 in two bytes with the low byte first. The explicit
    // size 2 keeps the zero byte, at which a plain C string would end.
    const std::string base = std::string("\x03\x00", 2) + "USB";
    const std::size_t at = bytes.find(base);
    ASSERT_NE(at, std::string::npos);
    std::string damaged = bytes;
    // Offset 4 skips the two length bytes, U and S, so the tag becomes USX and its length stays
    // right.
    damaged[at + 4] = 'X';
    // The cuts are counted from the start of the base header: at + 3 keeps the length and the U,
    // while at + base.size() + 1 keeps the whole tag and one byte behind it.
    const struct
    {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"damaged base header", damaged},
        {"stream ends in the base header", bytes.substr(0, at + 3)},
        {"base version missing", bytes.substr(0, at + base.size() + 1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto target = Make(9);
        target->SetName("Other");
        ASSERT_TRUE(target->IsDirty());
        ASSERT_FALSE(target->IsBatchInfoStale());
        // These failures show as a false result, not as an exception like the conversion error.
        EXPECT_FALSE(StoredVersionCheck::Read(*target, c.bytes));
        EXPECT_FALSE(target->IsDirty());
        EXPECT_TRUE(target->IsBatchInfoStale());
        EXPECT_EQ(target->GetName(), "Other");
        EXPECT_EQ(target->GetNumber(), 9);
        EXPECT_EQ(target->GetData(false, nullptr)[2][3], 23.0f);
    }
    // The undamaged record still reads.
    auto target = Make(9);
    target->SetName("Other");
    // The same bytes without the damage do replace the name, so the failures above come from the
    // alterations and not from the target.
    EXPECT_TRUE(StoredVersionCheck::Read(*target, bytes));
    EXPECT_EQ(target->GetName(), "DS");
}
