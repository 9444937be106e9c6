// The compound dataset: its table over the members and its stored form.
#include <gtest/gtest.h>

#include <locale>
#include <sstream>

#include <boost/uuid/uuid_io.hpp>

#include "DatasetTestUtil.h"
#include "MergeTestProject.h"
#include "dvstream/GenericStreamTextKinds.h"
#include "dvstream/StreamDirectory.h"
#include "nc/dataset/CompoundDataset.h"
#include "nc/util/NCError.h"
#include "tests/submodules/common-lib/dvstream/StoredVersionCheck.h"

namespace
{
struct CompoundDatasetTest : ::testing::Test
{
    CompoundDatasetTest()
    {
        x = project->AddVar("x");
        y = project->AddVar("y");
        z = project->AddVar("z");
        o = project->AddObservations("o", 3);
        project->AddDataSet("A", 1, NCDataMatrix<float>(3, 2), o, {x, y});
        // B: a new row before o2, o2 itself, a new row at the end; y shared, z new.
        n1 = project->AddObservation({"n1"});
        n2 = project->AddObservation({"n2"});
        ObservationInfoVector rows;
        rows.push_back(n1);
        rows.push_back(o[2]);
        rows.push_back(n2);
        project->AddDataSet("B", 2, NCDataMatrix<float>(3, 2), rows, {y, z});
    }

    static std::string Write(CompoundDataset& c)
    {
        std::ostringstream os;
        os << c;
        EXPECT_TRUE(os.good());
        return os.str();
    }

    // The class header and the virtual base's header as the class writes them.
    static void WriteHeaders(std::ostream& os, unsigned short version)
    {
        UStreamLight::WriteMagicStringAndVersionNumber(os, version, "NCCOMPDS");
        UStreamLight::WriteMagicStringAndVersionNumber(os, 1, "USB");
    }

    std::shared_ptr<MergeTestProject> project = MergeTestProject::Make();
    unsigned int x = 0, y = 0, z = 0;
    ObservationInfoVector o;
    const ObservationInfo* n1 = nullptr;
    const ObservationInfo* n2 = nullptr;
};
} // namespace

TEST_F(CompoundDatasetTest, MembersAddRowsBeforeTheirNextKnownRowAndColumnsAtTheEnd)
{
    const CompoundDataset c(project, {1, 2}, {});
    EXPECT_EQ(c.GetPhaseIterations(), std::set<int>{-1});
    EXPECT_EQ(c.GetObservationInfoVector().Infos(), (std::vector<const ObservationInfo*>{o[1], n1, o[2], o[3], n2}));
    EXPECT_EQ(ToStd(c.GetVarIDs()), (std::vector<unsigned int>{x, y, z}));
    EXPECT_EQ(c.GetNumber(), -1);
    EXPECT_EQ(c.GetName(), "A+B");
    EXPECT_EQ(c.GetVariableID(3, 1), "z");
    EXPECT_FALSE(c.IsOnRowPerBatchForPhaseIterations());

    const CompoundDataset single(project, {2}, {-1});
    EXPECT_EQ(single.GetNumber(), 2);
    EXPECT_EQ(single.GetObservationInfoVector().Infos(), (std::vector<const ObservationInfo*>{n1, o[2], n2}));
}

TEST_F(CompoundDatasetTest, ReadingFormStartsEmptyWithEverySelectionAndFreshIdentity)
{
    const CompoundDataset a(project);
    const CompoundDataset b(project);
    EXPECT_EQ(a.GetPhaseIterations(), std::set<int>{-5});
    EXPECT_TRUE(a.GetDatasets().empty());
    EXPECT_EQ(a.SizeObservations(), 0);
    EXPECT_NE(a.GetID(), b.GetID());
    EXPECT_EQ(a.GetID().version(), boost::uuids::uuid::version_random_number_based);
    EXPECT_EQ(a.GetID().variant(), boost::uuids::uuid::variant_rfc_4122);
}

TEST_F(CompoundDatasetTest, EmptyOrUnknownMemberListIsAnErrorAndChangesNothing)
{
    try {
        CompoundDataset c(project, {1, 7}, {});
        FAIL() << "an unknown member was accepted";
    } catch (const NCError& e) {
        EXPECT_EQ(e.Why(std::locale::classic()), "Dataset 7 does not exist.");
    }
    CompoundDataset c(project, {1}, {});
    EXPECT_THROW(c.SetupDatasets({}), NCError);
    EXPECT_THROW(c.SetupDatasets({2, 9}), NCError);
    EXPECT_EQ(c.GetDatasets(), std::vector<int>{1});
    EXPECT_EQ(c.SizeObservations(), 3);
    EXPECT_EQ(c.SizeVariables(), 2);
}

TEST_F(CompoundDatasetTest, SplitInsertsTheNewMemberAfterTheOldOne)
{
    const auto p = NCDataMatrix<float>(3, 1);
    project->AddDataSet("C", 3, p, o, {z});
    CompoundDataset c(project, {1, 2}, {});
    EXPECT_FALSE(c.SplitDataSet(5, 3)); // old one no member
    EXPECT_FALSE(c.SplitDataSet(1, 2)); // new one already a member
    EXPECT_EQ(c.GetDatasets(), (std::vector<int>{1, 2}));
    EXPECT_TRUE(c.SplitDataSet(1, 3));
    EXPECT_EQ(c.GetDatasets(), (std::vector<int>{1, 3, 2}));
    EXPECT_EQ(ToStd(c.GetVarIDs()), (std::vector<unsigned int>{x, y, z}));
}

TEST_F(CompoundDatasetTest, StreamRoundTripIsByteExact)
{
    CompoundDataset c(project, {1, 2}, {-2, 0, 3});
    const std::string bytes = Write(c);

    // Class header "NCCOMPDS" version 1, then the virtual base's header.
    std::ostringstream head;
    WriteHeaders(head, 1);
    ASSERT_EQ(bytes.compare(0, head.str().size(), head.str()), 0);
    // The identity is stored as its lower-case text.
    EXPECT_NE(bytes.find(boost::uuids::to_string(c.GetID())), std::string::npos);

    CompoundDataset r(project);
    std::istringstream is(bytes);
    is >> r;
    ASSERT_TRUE(is.good());
    EXPECT_EQ(r.GetDatasets(), c.GetDatasets());
    EXPECT_EQ(r.GetID(), c.GetID());
    EXPECT_EQ(r.GetDataType(), c.GetDataType());
    EXPECT_EQ(r.GetPhaseIterations(), (std::set<int>{-2, 0, 3}));
    EXPECT_EQ(r.GetObservationInfoVector().Infos(), c.GetObservationInfoVector().Infos());
    EXPECT_EQ(ToStd(r.GetVarIDs()), ToStd(c.GetVarIDs()));
    EXPECT_EQ(Write(r), bytes);
}

TEST_F(CompoundDatasetTest, StoredFormsThatCannotBeReadFailAndKeepTheObject)
{
    CompoundDataset c(project, {1, 2}, {});
    const std::string good = Write(c);
    const auto id = c.GetID();

    // Hand-made streams: headers of the given version, then a directory with
    // item 0 holding the given raw bytes and items 3 and 4 (no item 9).
    const auto make = [&](unsigned short version, const std::vector<std::int32_t>& item0, bool bWithID) {
        std::ostringstream os;
        WriteHeaders(os, version);
        OutputStreamDirectory dir(os, 4);
        auto& o0 = dir.GetOutput(0);
        for (const std::int32_t v : item0)
            o0.write(reinterpret_cast<const char*>(&v), 4);
        if (bWithID)
            WriteToStreamDir(id, dir, 3);
        WriteToStreamDir(std::int32_t{1}, dir, 4);
        dir.Close();
        return os.str();
    };
    const auto read = [&](const std::string& bytes, CompoundDataset& r) {
        std::istringstream is(bytes);
        is >> r;
        return is.good();
    };

    { // No item 9: the plain rows.
        CompoundDataset r(project);
        ASSERT_TRUE(read(make(1, {1, 2}, true), r));
        EXPECT_EQ(r.GetPhaseIterations(), std::set<int>{-1});
        EXPECT_EQ(r.GetDatasets(), (std::vector<int>{2}));
        EXPECT_EQ(r.GetID(), id);
    }
    struct Case
    {
        const char* what;
        std::string bytes;
    };
    const Case cases[] = {
        {"newer version", make(2, {1, 2}, true)},
        {"count beyond the bytes left", make(1, {1000000, 1}, true)},
        {"missing identity", make(1, {1, 1}, false)},
        {"truncated", good.substr(0, good.size() - 10)},
    };
    for (const Case& k : cases) {
        CompoundDataset r(project, {2}, {});
        const auto before = r.GetID();
        EXPECT_FALSE(read(k.bytes, r)) << k.what;
        EXPECT_EQ(r.GetDatasets(), std::vector<int>{2}) << k.what;
        EXPECT_EQ(r.GetID(), before) << k.what;
        EXPECT_EQ(r.GetPhaseIterations(), std::set<int>{-1}) << k.what;
    }

    // A readable list naming no dataset, or an unknown one, is an error.
    for (const auto& item0 : {std::vector<std::int32_t>{0}, std::vector<std::int32_t>{2, 1, 8}}) {
        CompoundDataset r(project);
        EXPECT_THROW(read(make(1, item0, true), r), NCError);
        EXPECT_TRUE(r.GetDatasets().empty());
        EXPECT_EQ(r.GetPhaseIterations(), std::set<int>{-5});
    }
}

// The compound dataset reads its current stored version only; a refused
// version leaves the target as it was.
TEST_F(CompoundDatasetTest, OnlyTheReadableRangeIsRead)
{
    CompoundDataset c(project, {1, 2}, {-2, 0, 3});
    StoredVersionCheck::ExpectReadableRange(
        {"compound dataset", Write(c), "NCCOMPDS", 1, 1, 1,
         [this] { return std::make_shared<CompoundDataset>(project, std::vector<int>{2}, std::set<int>{0}); }});
}
