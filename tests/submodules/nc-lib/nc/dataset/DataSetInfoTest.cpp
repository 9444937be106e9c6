/*
 * Checks NCDataSetInfo, a summary of a dataset that can be listed and shown without loading the
 * dataset itself. A summary is a snapshot: it is filled from a dataset or a stream and does not
 * follow later edits until Update is called. Entries absent from a stream get a default, make the
 * read fail or are fetched through the project on first use. The counter miLoads tells whether
 * such a fetch took place, and the fetch finds datasets registered in mDataSets. Two fixtures
 * supply a plain dataset and one with batches and phases.
 */
#include <map>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "DatasetTestUtil.h"
#include "ListingProject.h"
#include "dvstream/GenericStreamFuncs.h"
#include "dvstream/StreamDirectory.h"
#include "dvstream/StreamSourceInPlace.h"
#include "nc/dataset/DataSetInfo.h"
#include "nc/dataset/VariableInfo.h"
#include "nc/dataset/dataset.h"
#include "nc/util/NCError.h"
#include "tests/submodules/common-lib/dvstream/StoredVersionCheck.h"

namespace
{
// Three observations with a unit series, three variables of which the last
// is in the Y block, and a source for the summary streams.
struct Summary : ::testing::Test
{
    Summary()
    {
        project->GetObservations().AddSecondaryID("Unit");
        for (int i = 1; i <= 3; ++i)
            rows.push_back(project->AddObservation({'o' + std::to_string(i), 'u' + std::to_string(i)}));
        auto& vars = project->GetVariables();
        for (unsigned int id : {10u, 11u, 12u}) {
            auto p = std::make_unique<QuantitativeVariableInfo>('v' + std::to_string(id), id, "", -1, -1,
                                                                VariableInfo::REGULAR_VARIABLE);
            // Variable 12 alone is in the Y block, which is why the summaries count one Y variable
            // out of three.
            if (id == 12u)
                p->SetBlock(VariableInfo::Y_BLOCK);
            vars.AddVariable(std::move(p), nullptr);
        }
        auto source = std::make_unique<MemCompoundFileStreamSource>();
        source->Open();
        project->mpSource = std::move(source);
    }

    std::shared_ptr<NCDataSet> Make(int number, const std::string& name)
    {
        // Create takes the rows by move, so a copy is handed over and the fixture's rows stay
        // whole for the next call and for the expectations.
        ObservationInfoVector obs = rows;
        NCDataMatrix<float> values(3, 3, 1.0f);
        auto ds = NCDataSet::Create(project, name, number, &values, std::move(obs), &varIDs, {1, 2}, {1}, nullptr);
        ds->SetSource(NCDataContainerBase::eHierarchical, 4242u);
        ds->SetSpectralIDName("Wave");
        // Registering replaces an earlier dataset of the same number, and a summary that has to
        // complete itself finds this one.
        project->mDataSets[number] = ds;
        return ds;
    }

    // A summary stream with only the listed directory entries, written from
    // the members of info as the summary writes them.
    static std::string Partial(const NCDataSetInfo& info, const std::set<std::uint16_t>& entries, short version = 3)
    {
        // The order matters to the reader: version and name of the summary, then the base-class
        // record, then a directory of 16 entries. A number left out of the set stays an absent
        // entry, which is what the callers want to test.
        std::ostringstream os;
        UStreamableData(version, "NCDSI").Write(os);
        UStreamBase::MyStreamableData.Write(os);
        OutputStreamDirectory out(os, 16);
        for (const std::uint16_t e : entries) {
            std::ostream& item = out.GetOutput(e);
            switch (e) {
            case 0:
                WriteToStream(std::int32_t{info.GetNumYVariables()}, item);
                break;
            case 1:
                WriteToStream(std::int32_t{info.GetNumObservations()}, item);
                break;
            case 2:
                WriteToStream(std::int32_t{info.GetNumVariables()}, item);
                break;
            case 3:
                WriteToStream(std::int32_t{info.GetNumber()}, item);
                break;
            case 4:
                WriteToStream(info.GetName(), item);
                break;
            case 6:
                WriteToStream(std::int32_t{info.GetDataType()}, item);
                break;
            case 7:
                WriteToStream(info.GetSourceID(), item);
                break;
            case 8:
                item << info.GetObservationInfoVector().ToUniqueIDVector();
                break;
            case 9:
                item << info.GetVarIDs();
                break;
            case 10:
                WriteToStream(info.GetUsedObsAliases(), item);
                break;
            case 11:
                WriteToStream(info.GetUsedVarAliases(), item);
                break;
            case 14:
                WriteToStream(std::int32_t{info.GetDatasetVersion()}, item);
                break;
            case 15:
                WriteToStream(info.GetSpectralIDName(), item);
                break;
            default:
                // Entries 5, 12 and 13 have no case above, so asking for one fails the test and
                // does not leave an unnoticed gap.
                ADD_FAILURE() << "entry " << e;
                break;
            }
        }
        // Close comes before the text is taken, since it completes the directory.
        out.Close();
        return os.str();
    }

    std::shared_ptr<ListingProject> project = ListingProject::Make();
    ObservationInfoVector rows;
    NCIntegralVector<unsigned int, 0u> varIDs{10u, 11u, 12u};
};
} // namespace

TEST_F(Summary, UpdateTakesEveryMemberFromTheDataset)
{
    auto ds = Make(4, "Four");
    NCDataSetInfo info(std::const_pointer_cast<const NCDataSet>(ds));
    EXPECT_EQ(info.GetNumObservations(), 3);
    EXPECT_EQ(info.GetNumVariables(), 3);
    EXPECT_EQ(info.GetNumYVariables(), 1);
    EXPECT_EQ(info.GetNumber(), 4);
    EXPECT_EQ(info.GetName(), "Four");
    EXPECT_EQ(info.GetDataType(), NCDataContainerBase::eHierarchical);
    EXPECT_EQ(info.GetSourceID(), 4242u);
    EXPECT_EQ(info.GetSpectralIDName(), "Wave");
    EXPECT_EQ(info.GetDatasetVersion(), ds->GetDatasetVersion());
    EXPECT_EQ(info.GetObservationInfoVector(), rows);
    EXPECT_EQ(ToStd(info.GetVarIDs()), ToStd(varIDs));
    EXPECT_EQ(info.GetUsedObsAliases(), (std::vector<int>{1, 2}));
    EXPECT_EQ(info.GetObservationID(2, 2), "u2");
    EXPECT_EQ(info.GetVariableID(3, 1), "v12");
    EXPECT_EQ(info.SizeObservations(), 3);

    ds->SetName("Renamed");
    NCIntegralVector<int, -99> last{3};
    ASSERT_TRUE(ds->RemoveObservation(&last, false, true));
    // The dataset has changed but the summary has not: a copy taken now equals it, and the
    // difference shows after Update.
    NCDataSetInfo stale(info);
    EXPECT_FALSE(stale != info);
    info.Update(ds);
    EXPECT_EQ(info.GetNumObservations(), 2);
    EXPECT_EQ(info.GetName(), "Renamed");
    EXPECT_TRUE(stale != info);
}

TEST_F(Summary, InequalityLooksAtTheListedMembersOnly)
{
    auto ds = Make(4, "Four");
    NCDataSetInfo a(ds);
    NCDataSetInfo b(ds);
    ds->SetSpectralIDName("Other"); // the spectral name is not compared
    b.Update(ds);
    EXPECT_FALSE(a != b);
    ds->SetSource(NCDataContainerBase::eHierarchical, 1u);
    b.Update(ds);
    EXPECT_TRUE(a != b);
    // Make gives the new dataset the source 4242 again, so the case of one letter is the
    // difference that remains.
    b.Update(Make(4, "four")); // names compare byte-wise
    EXPECT_TRUE(a != b);
}

TEST_F(Summary, StreamRoundTrip)
{
    NCDataSetInfo info(Make(6, "Six"));
    std::stringstream ss;
    ss << info;
    NCDataSetInfo back(std::static_pointer_cast<DatasetProjectServices>(project));
    ss >> back;
    ASSERT_FALSE(ss.fail());
    EXPECT_FALSE(back != info);
    EXPECT_EQ(back.GetNumYVariables(), 1);
    EXPECT_EQ(back.GetSpectralIDName(), "Wave");
    EXPECT_EQ(back.GetObservationInfoVector(), rows);
    EXPECT_EQ(ToStd(back.GetVarIDs()), ToStd(varIDs));
    // A complete stream answers the questions above without a load of the dataset.
    EXPECT_EQ(project->miLoads, 0);
}

TEST_F(Summary, MissingOptionalEntriesGetTheirDefaults)
{
    NCDataSetInfo info(Make(6, "Six"));
    // This comes after info was taken, so info shows one variable series while the project has
    // two. Entry 11 is left out below; reading back {1, 2} proves that the default is the
    // project's list and not the writer's.
    project->GetVariables().AddSecondaryID("Second"); // two variable series now
    std::istringstream is(Partial(info, {0, 1, 2, 3, 4, 8, 9, 10}));
    NCDataSetInfo back(std::static_pointer_cast<DatasetProjectServices>(project));
    is >> back;
    ASSERT_FALSE(is.fail());
    EXPECT_EQ(back.GetDataType(), NCDataContainerBase::eRegular);
    EXPECT_EQ(back.GetSourceID(), UNIQUEID_UNKNOWN);
    EXPECT_EQ(back.GetDatasetVersion(), 0);
    EXPECT_EQ(back.GetSpectralIDName(), "Spectral ID");
    EXPECT_EQ(back.GetUsedObsAliases(), (std::vector<int>{1, 2}));
    EXPECT_EQ(back.GetUsedVarAliases(), (std::vector<int>{1, 2}));
    EXPECT_EQ(back.GetName(), "Six");
}

TEST_F(Summary, ObservationsMissingFromTheStreamAreLoadedOnFirstUse)
{
    NCDataSetInfo info(Make(6, "Six"));
    std::istringstream is(Partial(info, {0, 1, 2, 3, 4}));
    NCDataSetInfo back(std::static_pointer_cast<DatasetProjectServices>(project));
    is >> back;
    ASSERT_FALSE(is.fail());
    EXPECT_EQ(back.GetNumObservations(), 3);
    EXPECT_EQ(project->miLoads, 0);
    // The first access to the observations triggers one load, whereas their number was available
    // from the stream without it.
    EXPECT_EQ(back.GetObservationInfoVector(), rows);
    EXPECT_EQ(project->miLoads, 1);
    EXPECT_EQ(ToStd(back.GetVarIDs()), ToStd(varIDs)); // filled by the same update
    EXPECT_EQ(project->miLoads, 1);

    // A project that no longer holds the dataset leaves the summary as it is.
    NCDataSetInfo orphan(std::static_pointer_cast<DatasetProjectServices>(project));
    // The summary is read while the dataset exists and asked after it is gone. The fetch then
    // finds nothing, and the answers are empty rather than an error.
    std::istringstream again(Partial(info, {0, 1, 2, 3, 4}));
    again >> orphan;
    project->mDataSets.clear();
    EXPECT_TRUE(orphan.GetObservationInfoVector().empty());
    EXPECT_EQ(orphan.GetObservationID(2, 1), "");
}

TEST_F(Summary, AnExistingRowOfASummaryReadWithoutObservationsHasItsIdentifier)
{
    NCDataSetInfo info(Make(6, "Six"));
    // Entry 10 gives the shown series, but the row list of entry 8 is absent, so the text of a row
    // has to come from the dataset.
    std::istringstream is(Partial(info, {0, 1, 2, 3, 4, 10}));
    NCDataSetInfo back(std::static_pointer_cast<DatasetProjectServices>(project));
    is >> back;
    ASSERT_FALSE(is.fail());
    ASSERT_EQ(back.GetNumObservations(), 3);
    ASSERT_EQ(project->miLoads, 0);
    // The dataset has three rows: row 2 is filled in from the dataset.
    EXPECT_EQ(back.GetObservationID(2, 1), "o2");
    EXPECT_EQ(back.GetObservationID(2, 2), "u2");
    EXPECT_EQ(project->miLoads, 1);
    // Past the stored count nothing is asked.
    NCDataSetInfo again(std::static_pointer_cast<DatasetProjectServices>(project));
    std::istringstream is2(Partial(info, {0, 1, 2, 3, 4, 10}));
    is2 >> again;
    // Entry 1 stored three rows, so row 4 is known to be outside without a load.
    EXPECT_EQ(again.GetObservationID(4, 1), "");
    EXPECT_EQ(project->miLoads, 1);
}

TEST_F(Summary, RowsBeyondTheEndGiveTheEmptyTextWithoutTheProject)
{
    NCDataSetInfo info(Make(6, "Six"));
    EXPECT_EQ(info.GetObservationID(4, 1), "");
    EXPECT_EQ(info.GetObservationID(0, 1), "");
    EXPECT_EQ(project->miLoads, 0);
    // Columns are stricter than rows: a column past the end is a precondition failure, not an
    // empty text.
    EXPECT_THROW(info.GetVariableID(4, 1), PreconditionViolation);
}

// Series are positions among the shown ones (observations: 1 and 2,
// variables: 1); a position outside them has the empty text in the summary
// and is a caller's error in the dataset.
TEST_F(Summary, SeriesOutsideTheShownOnesAreEmptyInTheSummaryAndRefusedByTheDataset)
{
    const auto ds = Make(7, "Seven");
    NCDataSetInfo info(std::const_pointer_cast<const NCDataSet>(ds));
    for (const int series : {0, 3, -1}) {
        SCOPED_TRACE(series);
        EXPECT_EQ(info.GetObservationID(2, series), "");
        EXPECT_THROW(ds->GetObservationID(2, series), PreconditionViolation);
        // Also for a row past the end, which has the empty text otherwise.
        EXPECT_THROW(ds->GetObservationID(5, series), PreconditionViolation);
    }
    // Variables show one series, so 2 is already outside here, while it is valid for observations.
    for (const int series : {0, 2}) {
        SCOPED_TRACE(series);
        EXPECT_EQ(info.GetVariableID(1, series), "");
        EXPECT_THROW(ds->GetVariableID(1, series), PreconditionViolation);
    }
    EXPECT_EQ(info.GetObservationID(2, 2), "u2");
    EXPECT_EQ(ds->GetObservationID(2, 2), "u2");
    // With a valid series the dataset too gives an empty text for a row past its end; an invalid
    // series is refused whatever the row.
    EXPECT_EQ(ds->GetObservationID(5, 2), "");
    EXPECT_EQ(info.GetVariableID(1, 1), ds->GetVariableID(1, 1));
    EXPECT_NE(info.GetVariableID(1, 1), "");
}

TEST_F(Summary, AnUnresolvedObservationIsAnError)
{
    // A null record stands for an observation that could not be resolved: row 4 exists but has
    // nothing to take a text from.
    rows.push_back(nullptr);
    ObservationInfoVector obs = rows;
    NCDataMatrix<float> values(4, 3, 1.0f);
    auto ds = NCDataSet::Create(project, "Gaps", 9, &values, std::move(obs), &varIDs, {1}, {1}, nullptr);
    NCDataSetInfo info(ds);
    EXPECT_EQ(info.GetObservationID(3, 1), "o3");
    try {
        // Row 4 is inside the count, so the answer is an error that names the dataset, unlike a
        // row past the end. The check below looks for a part of the message, which may carry more
        // text.
        info.GetObservationID(4, 1);
        ADD_FAILURE() << "no error for a missing observation";
    } catch (const NCError& e) {
        EXPECT_NE(e.GetInvariantText().find("An observation ID in the dataset Gaps could not be found."),
                  std::string::npos)
            << e.GetInvariantText();
    }
}

TEST_F(Summary, RequiredEntriesOlderVersionsAndUnknownObservations)
{
    NCDataSetInfo info(Make(6, "Six"));
    {
        // Version 2 is refused before an entry is taken, so the summary keeps its initial number 0
        // and empty name.
        std::istringstream is(Partial(info, {0, 1, 2, 3, 4}, 2));
        NCDataSetInfo back(std::static_pointer_cast<DatasetProjectServices>(project));
        is >> back;
        EXPECT_TRUE(is.fail());
        EXPECT_EQ(back.GetNumber(), 0);
        EXPECT_EQ(back.GetName(), "");
    }
    {
        // Without entry 4, the name, the read fails part way. The number from entry 3 has been
        // taken by then, so a summary whose stream has failed can be half filled.
        std::istringstream is(Partial(info, {0, 1, 2, 3}));
        NCDataSetInfo back(std::static_pointer_cast<DatasetProjectServices>(project));
        is >> back;
        EXPECT_TRUE(is.fail());
        EXPECT_EQ(back.GetNumber(), 6); // what was read before the failure stays
    }
    {
        std::stringstream ss;
        ss << info;
        auto other = ListingProject::Make(); // knows none of the observations
        NCDataSetInfo back(std::static_pointer_cast<DatasetProjectServices>(other));
        // Observations that the project does not know are reported by an exception, not by the
        // fail flag of the stream.
        EXPECT_THROW(ss >> back, NCInternalError);
    }
}

TEST_F(Summary, AProjectListsItsDatasetsFromStoredSummariesWithoutLoadingThem)
{
    for (int n : {3, 1, 8}) {
        NCDataSetInfo info(Make(n, 'D' + std::to_string(n)));
        ASSERT_TRUE(NCDataSetInfo::Store(*project, info));
    }
    project->mDataSetList = {3, 1, 8, 9}; // 9 has no summary
    project->mSummaries[1] = std::make_shared<NCDataSetInfo>(Make(1, "kept"));
    // The reset comes after the setup, so the count covers the listing and the questions put to
    // the listed summaries.
    project->miLoads = 0;

    const auto list = NCDataSetInfo::ListDataSets(project);
    // The result follows the order of mDataSetList, 3, 1, 8, and number 9 is left out rather than
    // given as a null entry.
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0]->GetName(), "D3");
    EXPECT_EQ(list[1]->GetName(), "kept"); // the project's kept summary comes first
    EXPECT_EQ(list[2]->GetName(), "D8");
    EXPECT_EQ(list[2]->GetNumber(), 8);
    EXPECT_EQ(list[2]->SizeObservations(), 3);
    EXPECT_EQ(list[2]->GetObservationID(3, 1), "o3");
    EXPECT_EQ(project->miLoads, 0);
    EXPECT_EQ(NCDataSetInfo::Load(project, 9), nullptr);
}

namespace
{
// A batch dataset of five observations: batches B1 (phases P1, P2) and B2 (P1).
struct BatchSummary : ::testing::Test
{
    BatchSummary()
    {
        auto& obs = project->GetObservations();
        // Series numbers follow the order of these calls, Batch 2 and Phase 3. The raw identifiers
        // below must match them, and so must the order of the texts given to AddObservation.
        obs.AddSecondaryID("Batch");
        obs.AddSecondaryID("Phase");
        obs.SetRawBatchID(2);
        obs.SetRawPhaseID(3);
        const std::vector<std::pair<std::string, std::string>> layout = {
            {"B1", "P1"}, {"B1", "P1"}, {"B1", "P2"}, {"B2", "P1"}, {"B2", "P1"}};
        ObservationInfoVector rows;
        for (size_t r = 0; r < layout.size(); ++r)
            rows.push_back(project->AddObservation({'o' + std::to_string(r + 1), layout[r].first, layout[r].second}));
        project->GetVariables().AddVariable(
            std::make_unique<QuantitativeVariableInfo>("x", 10u, "", -1, -1, VariableInfo::REGULAR_VARIABLE), nullptr);
        NCDataMatrix<float> values(5, 1, 0.0f);
        NCIntegralVector<unsigned int, 0u> ids{10u};
        // The batches B1 and B2 come from the identifiers in layout; the phase records are made
        // here and handed to Create.
        ClassInfoVector phases;
        for (const char* name : {"P1", "P2"})
            phases.push_back(std::make_shared<ClassInfo>(name));
        ds = NCDataSet::Create(project, "Batches", 3, &values, std::move(rows), &ids, {1, 2, 3}, {1}, nullptr, nullptr,
                               &phases);
        ds->SetSource(NCDataContainerBase::eBatch, UNIQUEID_UNKNOWN);
        project->mDataSets[3] = ds;
    }
    static std::vector<std::string> Names(const std::shared_ptr<const BatchInfoVector>& p)
    {
        std::vector<std::string> out;
        // A missing batch list gives an empty result, so a comparison fails with readable names
        // and not with a null access.
        if (p)
            for (const auto& b : p->mvecBatches)
                out.push_back(b->GetName());
        return out;
    }

    std::shared_ptr<ListingProject> project = ListingProject::Make();
    std::shared_ptr<NCDataSet> ds;
};
} // namespace

TEST_F(BatchSummary, BatchesAreCopiedAndPhaseRecordsShared)
{
    NCDataSetInfo info(ds);
    const auto pBatches = info.GetBatchInfoVector();
    ASSERT_NE(pBatches, nullptr);
    EXPECT_EQ(Names(pBatches), (std::vector<std::string>{"B1", "B2"}));
    // Both the batch list and its records are copies, so an edit to the dataset's batches does not
    // reach the summary. The phase list is a new vector that points to the same records, so a
    // change inside one of those shows on both sides.
    EXPECT_NE(pBatches.get(), ds->GetBatchInfoVector().get());
    EXPECT_NE(pBatches->mvecBatches[0].get(), ds->GetBatchInfoVector()->mvecBatches[0].get());
    const auto pPhases = info.GetPhaseInfoVector();
    ASSERT_NE(pPhases, nullptr);
    ASSERT_EQ(pPhases->size(), ds->GetPhaseInfoVector()->size());
    EXPECT_NE(pPhases.get(), ds->GetPhaseInfoVector().get());
    EXPECT_EQ((*pPhases)[0].get(), (*ds->GetPhaseInfoVector())[0].get());

    NCDataSetInfo copy(info);
    // Copying a summary copies the pointers, so an edit to the batches through one copy is seen by
    // the other.
    EXPECT_EQ(copy.GetBatchInfoVector(), pBatches); // a copied summary shares them
    EXPECT_EQ(copy.GetPhaseInfoVector(), pPhases);
    EXPECT_EQ(info.GetObservationID(4, 2), "B2");
}

TEST_F(BatchSummary, BatchInformationIsNotCompared)
{
    NCDataSetInfo a(ds);
    NCDataSetInfo b(a);
    const_cast<BatchInfoVector&>(*b.GetBatchInfoVector()).mvecBatches.pop_back();
    EXPECT_FALSE(a != b);
}

TEST_F(BatchSummary, BatchAndPhaseEntriesSurviveTheStream)
{
    NCDataSetInfo info(ds);
    std::stringstream ss;
    ss << info;
    NCDataSetInfo back(std::static_pointer_cast<DatasetProjectServices>(project));
    ss >> back;
    ASSERT_FALSE(ss.fail());
    // Counting starts after the read, so the checks below show that the accessors use the stored
    // batches and phases.
    project->miLoads = 0;
    EXPECT_EQ(Names(back.GetBatchInfoVector()), (std::vector<std::string>{"B1", "B2"}));
    EXPECT_EQ(back.GetBatchInfoVector()->mvecBatches[0]->GetNumObs(nullptr, true),
              info.GetBatchInfoVector()->mvecBatches[0]->GetNumObs(nullptr, true));
    ASSERT_NE(back.GetPhaseInfoVector(), nullptr);
    ASSERT_EQ(back.GetPhaseInfoVector()->size(), info.GetPhaseInfoVector()->size());
    EXPECT_EQ((*back.GetPhaseInfoVector())[1]->GetName(), (*info.GetPhaseInfoVector())[1]->GetName());
    EXPECT_EQ(project->miLoads, 0);
}

TEST_F(BatchSummary, ABatchSummaryWithoutBatchesAsksTheDataset)
{
    // A batch-type summary read without batch information (entry 12) is
    // completed from the dataset on first use.
    project->miLoads = 0;
    std::ostringstream os;
    {
        UStreamableData(3, "NCDSI").Write(os);
        UStreamBase::MyStreamableData.Write(os);
        OutputStreamDirectory out(os, 16);
        WriteToStream(std::int32_t{0}, out.GetOutput(0));
        WriteToStream(std::int32_t{5}, out.GetOutput(1));
        WriteToStream(std::int32_t{1}, out.GetOutput(2));
        // Entry 3 is the key of the later fetch: number 3 leads to the dataset that the fixture
        // registered.
        WriteToStream(std::int32_t{3}, out.GetOutput(3));
        WriteToStream(std::string("Batches"), out.GetOutput(4));
        // The type marks a summary that should have batches, so the absent entry 12 leads to a
        // fetch and not to an empty answer.
        WriteToStream(std::int32_t{NCDataContainerBase::eBatch}, out.GetOutput(6));
        out.GetOutput(9) << NCIntegralVector<unsigned int, 0u>{10u};
        out.Close();
    }
    NCDataSetInfo partial(std::static_pointer_cast<DatasetProjectServices>(project));
    std::istringstream is(os.str());
    is >> partial;
    ASSERT_FALSE(is.fail());
    // Reading alone fetches nothing; the load happens in the accessor.
    EXPECT_EQ(project->miLoads, 0);
    EXPECT_EQ(Names(partial.GetBatchInfoVector()), (std::vector<std::string>{"B1", "B2"}));
    EXPECT_EQ(project->miLoads, 1);
}

// The summary reads its current stored version only; a refused version leaves
// the target summary as it was.
TEST_F(Summary, OnlyTheReadableRangeIsRead)
{
    const NCDataSetInfo info(Make(6, "Six"));
    const NCDataSetInfo other(Make(4, "Four"));
    // A target starts as a copy of the summary of dataset 4, which differs from the stored one of
    // dataset 6, so a target touched by a refused read can be told from an untouched one.
    StoredVersionCheck::ExpectReadableRange({"dataset summary", StoredVersionCheck::Bytes(info), "NCDSI", 3, 3, 3,
                                             [&other] { return std::make_shared<NCDataSetInfo>(other); }});
}
