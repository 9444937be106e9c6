/*
 * Tests how RDKPData records batch information and observation IDs per dataset number, writes them
 * and reads them back. The written form is a directory of two entries: entry 0 maps dataset
 * numbers to batch information, entry 1 maps them to observation IDs. Several tests read or build
 * these bytes by hand to fix the layout and the handling of damage. The last ones drop the loaded
 * datasets, so that NCDataSet::GetMutableBatchInfoVector has to answer from the stream stored in
 * the project.
 */
#include <sstream>

#include <gtest/gtest.h>

#include "DatasetTestUtil.h"
#include "ListingProject.h"
#include "dvstream/GenericStreamFuncs.h"
#include "dvstream/StreamDirectory.h"
#include "dvstream/StreamSourceInPlace.h"
#include "nc/dataset/RDKPData.h"
#include "nc/dataset/dataset.h"

namespace
{
// Datasets of a project with a batch series; each holds one observation per
// listed batch name.
struct Store : ::testing::Test
{
    // The secondary ID has to exist before Make adds observations with two identifiers, a name and
    // a batch. The memory source is opened before the project takes ownership of it.
    Store()
    {
        project->GetObservations().AddSecondaryID("Batch");
        auto source = std::make_unique<MemCompoundFileStreamSource>();
        source->Open();
        project->mpSource = std::move(source);
    }
    // Creating a dataset under a number already in use replaces the earlier one in mDataSets.
    // Without bBatchInfo the observations still carry their batch names, but the dataset gets no
    // batch information.
    std::shared_ptr<NCDataSet> Make(int number, const std::vector<std::string>& batches, bool bBatchInfo)
    {
        ObservationInfoVector obs;
        BatchInfoVector info;
        for (const auto& b : batches) {
            // The running ID makes the observation name differ between calls, even when batch
            // names repeat.
            obs.push_back(project->AddObservation({'o' + std::to_string(project->muNextID), b}));
            info.mvecBatches.push_back(std::make_shared<BatchInfo>(b));
        }
        NCDataMatrix<float> values(static_cast<int>(batches.size()), 1, 0.0f);
        NCIntegralVector<unsigned int, 0u> ids{1u};
        auto ds = NCDataSet::Create(project, "D", number, &values, std::move(obs), &ids, {1}, {1}, nullptr,
                                    bBatchInfo ? &info : nullptr);
        project->mDataSets[number] = ds;
        return ds;
    }
    // A null pointer gives an empty list, just like a vector without batches, so tests that care
    // about the difference compare with nullptr.
    static std::vector<std::string> Names(const std::shared_ptr<BatchInfoVector>& p)
    {
        std::vector<std::string> out;
        if (p)
            for (const auto& b : p->mvecBatches)
                out.push_back(b->GetName());
        return out;
    }
    // These bytes start directly with the directory; the header with magic and version is present
    // in the stored stream, not here.
    std::string Unloaded(const RDKPData& store)
    {
        std::ostringstream os;
        EXPECT_TRUE(store.UnLoad(os));
        return os.str();
    }

    // Initialized before the constructor body runs, which uses it.
    std::shared_ptr<ListingProject> project = ListingProject::Make();
};
} // namespace

TEST_F(Store, AddSharesTheBatchInformationOfALoadedDataset)
{
    auto ds = Make(3, {"B1", "B2"}, true);
    RDKPData store(*project);
    store.Add(ds);
    const auto p = store.GetBatchInfoVector(3);
    ASSERT_NE(p, nullptr);
    // Compares pointers, not contents: the store must hold the same object as the dataset, so that
    // a change through one is seen through the other.
    EXPECT_EQ(p, NCDataSet::GetMutableBatchInfoVector(*project, 3));
    EXPECT_EQ(Names(p), (std::vector<std::string>{"B1", "B2"}));
    ASSERT_NE(store.GetObservationIDs(3), nullptr);
    EXPECT_EQ(ToStd(*store.GetObservationIDs(3)), ToStd(ds->GetObservationInfoVector().ToUniqueIDVector()));
    EXPECT_EQ(store.GetBatchInfoVector(4), nullptr);
}

TEST_F(Store, ADatasetWithoutBatchInformationRecordsItsObservationsOnly)
{
    auto ds = Make(2, {"B1"}, false);
    RDKPData store(*project);
    store.Add(ds);
    EXPECT_EQ(store.GetBatchInfoVector(2), nullptr);
    // The two maps are independent: a dataset can be missing from the batch map and still have its
    // observation IDs.
    ASSERT_NE(store.GetObservationIDs(2), nullptr);
    EXPECT_EQ(store.GetObservationIDs(2)->Size(), 1);
}

TEST_F(Store, AddingTheSameNumberTwiceKeepsTheSecond)
{
    RDKPData store(*project);
    store.Add(Make(5, {"B1"}, true));
    auto second = Make(5, {"C1", "C2", "C3"}, true);
    store.Add(second);
    EXPECT_EQ(Names(store.GetBatchInfoVector(5)), (std::vector<std::string>{"C1", "C2", "C3"}));
    EXPECT_EQ(store.GetObservationIDs(5)->Size(), 3);
    std::istringstream is(Unloaded(store));
    InputStreamDirectory dir(is);
    std::uint32_t count = 0;
    // Entry 0 begins with its number of elements. A count of 1 shows that the second Add replaced
    // the first instead of writing number 5 twice.
    ASSERT_TRUE(ReadFromStream(count, *dir.GetInput(0), false));
    EXPECT_EQ(count, 1u);
}

TEST_F(Store, EntriesAreWrittenInAscendingDatasetNumber)
{
    RDKPData store(*project);
    // Added as 3, 1, 2 so that ascending output cannot come from the order of adding.
    store.Add(Make(3, {"B3"}, true));
    store.Add(Make(1, {"B1"}, true));
    store.Add(Make(2, {"B2"}, false));
    std::istringstream is(Unloaded(store));
    InputStreamDirectory dir(is);
    std::istream* in = dir.GetInput(0);
    ASSERT_NE(in, nullptr);
    std::uint32_t count = 0;
    std::int32_t number = 0;
    std::uint8_t present = 0;
    ASSERT_TRUE(ReadFromStream(count, *in, false));
    // Dataset 2 has no batch information and is left out of this entry, though entry 1 lists it.
    EXPECT_EQ(count, 2u);
    // An element of entry 0 is the dataset number, a byte telling that the vector is present, and
    // the vector itself.
    ASSERT_TRUE(ReadFromStream(number, *in, false) && ReadFromStream(present, *in, false));
    EXPECT_EQ(number, 1);
    EXPECT_EQ(present, 1);
    BatchInfoVector first;
    *in >> first;
    // The names count from one. The vector had to be read in full to bring the stream to the next
    // dataset number.
    EXPECT_EQ(first.GetBatchNames()[1], "B1");
    ASSERT_TRUE(ReadFromStream(number, *in, false));
    EXPECT_EQ(number, 3);

    in = dir.GetInput(1);
    ASSERT_NE(in, nullptr);
    // Entry 1 starts with a count too, but its elements have no presence byte: the number is
    // followed at once by the IDs.
    ASSERT_TRUE(ReadFromStream(count, *in, false));
    EXPECT_EQ(count, 3u);
    std::vector<int> numbers;
    for (std::uint32_t k = 0; k < count; ++k) {
        NCIntegralVector<unsigned int, 0u> ids;
        ASSERT_TRUE(ReadFromStream(number, *in, false));
        *in >> ids;
        numbers.push_back(number);
        EXPECT_EQ(ids.Size(), 1);
    }
    EXPECT_EQ(numbers, (std::vector<int>{1, 2, 3}));
}

TEST_F(Store, ReloadReadsWhatWasWrittenAndToleratesMissingEntries)
{
    RDKPData store(*project);
    store.Add(Make(1, {"B1", "B2"}, true));
    // Dataset 4 has observation IDs but no batch information, so both kinds of answer are checked
    // after the round trip.
    store.Add(Make(4, {"B4"}, false));
    {
        std::istringstream is(Unloaded(store));
        RDKPData back(*project);
        EXPECT_TRUE(back.ReLoad(is));
        EXPECT_EQ(Names(back.GetBatchInfoVector(1)), (std::vector<std::string>{"B1", "B2"}));
        EXPECT_EQ(back.GetBatchInfoVector(4), nullptr);
        EXPECT_EQ(back.GetObservationIDs(4)->Size(), 1);
        EXPECT_FALSE(back.ReLoad(is)); // only an empty store is reloaded
    }
    {
        // Entry 0 alone.
        std::ostringstream os;
        // Announces two entries but fills only the first, leaving the observation IDs missing.
        OutputStreamDirectory dir(os, 2);
        std::map<std::int32_t, std::shared_ptr<BatchInfoVector>> batches{{1, store.GetBatchInfoVector(1)}};
        WriteToStream(batches, dir.GetOutput(0));
        dir.Close();
        std::istringstream is(os.str());
        RDKPData back(*project);
        EXPECT_TRUE(back.ReLoad(is));
        EXPECT_EQ(Names(back.GetBatchInfoVector(1)), (std::vector<std::string>{"B1", "B2"}));
        EXPECT_EQ(back.GetObservationIDs(1), nullptr);
    }
    {
        // A damaged count in entry 0 leaves that map empty and the stream
        // failed, so entry 1 reads as missing; the reload still answers true.
        std::ostringstream os;
        OutputStreamDirectory dir(os, 2);
        // Claims 4294967040 elements with none behind it.
        WriteToStream(std::uint32_t{0xFFFFFF00u}, dir.GetOutput(0));
        // This entry is well formed, so the null result for dataset 7 below comes from the failure
        // in entry 0.
        std::map<std::int32_t, NCIntegralVector<unsigned int, 0u>> ids{{7, NCIntegralVector<unsigned int, 0u>{5u}}};
        WriteToStream(ids, dir.GetOutput(1));
        dir.Close();
        std::istringstream is(os.str());
        RDKPData back(*project);
        EXPECT_TRUE(back.ReLoad(is));
        EXPECT_EQ(back.GetBatchInfoVector(7), nullptr);
        EXPECT_EQ(back.GetObservationIDs(7), nullptr);
        // As ReLoad answers true, the state of the stream is what tells a caller about the damage.
        EXPECT_FALSE(is.good());
    }
}

// A store whose entry 1 is damaged leaves its stream failed: a reduced
// project serves no batch information from it, not even entry 0's.
TEST_F(Store, ADamagedEntryOfTheStoredStoreServesNoBatchInformation)
{
    RDKPData store(*project);
    store.Add(Make(1, {"B1", "B2"}, true));
    std::ostringstream os;
    // Written by hand because the directory alone lacks the header that a stored stream begins
    // with.
    ASSERT_TRUE(UStreamLight::WriteMagicStringAndVersionNumber(os, 1, RDKPData::kMagic));
    OutputStreamDirectory dir(os, 2);
    std::map<std::int32_t, std::shared_ptr<BatchInfoVector>> batches{{1, store.GetBatchInfoVector(1)}};
    // Here entry 0 is intact and the damage sits in entry 1, the reverse of the reload test above.
    WriteToStream(batches, dir.GetOutput(0));
    WriteToStream(std::uint32_t{0xFFFFFF00u}, dir.GetOutput(1));
    dir.Close();
    {
        const std::string bytes = os.str();
        auto out = project->GetDataSource()->GetOStream("ncRDKPData");
        out->write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    // With the loaded datasets gone, the request cannot be answered from memory and falls back to
    // the stream.
    project->mDataSets.clear();
    EXPECT_EQ(NCDataSet::GetMutableBatchInfoVector(*project, 1), nullptr);
}

TEST_F(Store, AReducedProjectServesBatchInformationFromItsStream)
{
    EXPECT_EQ(NCDataSet::GetMutableBatchInfoVector(*project, 1), nullptr); // no dataset, no stream
    {
        RDKPData store(*project);
        store.Add(Make(1, {"B1", "B2"}, true));
        store.Add(Make(2, {"C1"}, true));
        // Save puts the store into the project's own source, under the stream name read further
        // down.
        ASSERT_TRUE(store.Save());
    }
    project->mDataSets.clear();
    // Dataset 2 is asked for before dataset 1, so the lookup does not depend on the stored order.
    EXPECT_EQ(Names(NCDataSet::GetMutableBatchInfoVector(*project, 2)), (std::vector<std::string>{"C1"}));
    EXPECT_EQ(Names(NCDataSet::GetMutableBatchInfoVector(*project, 1)), (std::vector<std::string>{"B1", "B2"}));
    EXPECT_EQ(NCDataSet::GetMutableBatchInfoVector(*project, 3), nullptr);

    // The light header is checked: another magic gives nothing.
    std::string bytes;
    {
        auto in = project->GetDataSource()->GetIStream("ncRDKPData");
        ASSERT_TRUE(in);
        bytes.assign(std::istreambuf_iterator<char>(*in), {});
    }
    // Twelve bytes: the length 8 in two bytes, low byte first, the eight letters of the magic, and
    // version 1 in two bytes. The explicit length is needed because the literal contains zero
    // bytes, at the first of which the string would otherwise end.
    ASSERT_EQ(bytes.substr(0, 12), std::string("\x08\x00RDKPDATA\x01\x00", 12));
    // Changes the first letter of the magic and leaves length and version alone, so the refusal
    // must come from comparing the text.
    bytes[2] = 'X';
    {
        auto out = project->GetDataSource()->GetOStream("ncRDKPData");
        out->write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    // Dataset 2 was served from this stream before, so null also shows that the earlier answer is
    // not reused.
    EXPECT_EQ(NCDataSet::GetMutableBatchInfoVector(*project, 2), nullptr);
}
