/*
 * Checks how observation records keep their identifier list, compare, build batch-level names and
 * survive a trip through a stream, and how a vector of pointers to them is reduced. Identifier and
 * vector positions count from 1, while GetUserIDs returns the same list as a plain std::vector.
 * The stream tests write a record, in one case alter its bytes, and read it into another object to
 * compare.
 */
#include <sstream>

#include <gtest/gtest.h>

#include "DatasetTestUtil.h"

#include "dvstream/BinaryIO.h"
#include "dvstream/Factory.h"
#include "nc/dataset/VarObsInfo.h"
#include "nc/dataset/VariableInfo.h"
#include "utl/Precondition.h"

namespace
{
// Logs the callbacks that SetUserID makes, so a test can check both their number and their
// arguments.
class RecordingAccess : public VarObsInfoAccess
{
public:
    void SetIDIsNumeral(int iSeries, bool bNumeric) override { numeric.emplace_back(iSeries, bNumeric); }
    void ClearInfosByUserID() override { ++clears; }
    std::vector<std::pair<int, bool>> numeric;
    int clears = 0;
};
} // namespace

TEST(VarObsInfo, SetUserIdPadsAndReportsNumbersToTheContainer)
{
    ObservationInfo info("Obs1", 7);
    info.SetUserID("x", 3, nullptr);
    EXPECT_EQ(info.GetUserIDs(), (std::vector<std::string>{"Obs1", "", "x"}));
    // Position 0 is ignored without an error, so the size stays 3.
    info.SetUserID("ignored", 0, nullptr);
    EXPECT_EQ(info.SizeUserIDs(), 3);

    RecordingAccess access;
    // Both calls clear the container's infos once, but just the numeric text is reported: "12.5"
    // yields the pair (2, true), while "word" yields no (2, false) entry.
    info.SetUserID("12.5", 2, &access);
    info.SetUserID("word", 2, &access);
    EXPECT_EQ(access.clears, 2);
    ASSERT_EQ(access.numeric.size(), 1u);
    EXPECT_EQ(access.numeric[0], std::make_pair(2, true));
}

TEST(VarObsInfo, InsertRemoveMoveSwap)
{
    ObservationInfo info(std::vector<std::string>{"a", "b"}, 1);
    // Inserting beyond the end pads first: position 4 in a list of two leaves an empty id at
    // position 3.
    info.InsertID(4, "d");
    EXPECT_EQ(info.GetUserIDs(), (std::vector<std::string>{"a", "b", "", "d"}));
    info.InsertID(1, "z");
    EXPECT_EQ(info.GetUserIDs(), (std::vector<std::string>{"z", "a", "b", "", "d"}));
    info.RemoveID(0);
    // Removing at 0 or past the end is a silent no-op, unlike MoveID, which throws below.
    info.RemoveID(6);
    EXPECT_EQ(info.SizeUserIDs(), 5);
    info.RemoveID(4);
    EXPECT_EQ(info.GetUserIDs(), (std::vector<std::string>{"z", "a", "b", "d"}));
    info.MoveID(1, 3);
    EXPECT_EQ(info.GetUserIDs(), (std::vector<std::string>{"a", "b", "z", "d"}));
    // The swap pads the four ids to six, then exchanges "a" with the new empty id at position 6.
    info.SwapID(1, 6);
    EXPECT_EQ(info.GetUserIDs(), (std::vector<std::string>{"", "b", "z", "d", "", "a"}));
    EXPECT_THROW(info.MoveID(2, 2), PreconditionViolation);
    EXPECT_THROW(info.MoveID(1, 7), PreconditionViolation);
}

TEST(VarObsInfo, FloatIdsAndOutOfRangeSeries)
{
    ObservationInfo info(std::vector<std::string>{"1,5", "1.5", "word"}, 1);
    EXPECT_FLOAT_EQ(info.GetUserFloatID(1), 1.5f);
    EXPECT_FLOAT_EQ(info.GetUserFloatID(2), 1.5f);
    // The result -99 covers both text that is no number and a position outside the list, so a
    // caller cannot tell the two apart.
    EXPECT_FLOAT_EQ(info.GetUserFloatID(3), -99.0f);
    EXPECT_FLOAT_EQ(info.GetUserFloatID(0), -99.0f);
    EXPECT_FLOAT_EQ(info.GetUserFloatID(4), -99.0f);
    EXPECT_TRUE(info.GetUserID(0).empty());
    EXPECT_TRUE(info.GetUserID(9).empty());
}

TEST(VarObsInfo, EqualityComparesClassAndPrimaryIdWithoutCase)
{
    ObservationInfo a("Obs1", 1), b("OBS1", 2), c("Obs2", 1), empty1, empty2;
    QuantitativeVariableInfo v("Obs1", 1, "", -1, -1, VariableInfo::REGULAR_VARIABLE);
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a == c);
    // The id text matches here, so it is the differing class that makes the two unequal; the
    // differing unique ids of a and b did not matter.
    EXPECT_FALSE(a == v);
    EXPECT_TRUE(empty1 == empty2);
    EXPECT_FALSE(a == empty1);
}

TEST(VarObsInfo, BatchLevelNames)
{
    EXPECT_EQ(ObservationInfo::FormatBatchLevelName("B1"), "$B1");
    EXPECT_EQ(ObservationInfo::FormatBatchLevelName("B1", "P2", "3"), "$B1$P2$3");
    // Data never acts as a format.
    EXPECT_EQ(ObservationInfo::FormatBatchLevelName("%1%{1}%s"), "$%1%{1}%s");
}

TEST(ObservationInfoVector, ReduceKeepsOrderAndOwnsNothing)
{
    ObservationInfo i1("a", 11), i2("b", 12), i3("c", 13);
    ObservationInfoVector v({&i1, &i2, &i3});
    EXPECT_EQ(ToStd(v.ToUniqueIDVector()), (std::vector<unsigned int>{11u, 12u, 13u}));
    // Takes 1-based positions and keeps the order given, so {3, 1} puts i3 before i1. The elements
    // live on the stack, so the vector must not delete them.
    v.Reduce(std::vector<int>{3, 1});
    ASSERT_EQ(v.Size(), 2);
    EXPECT_EQ(v[1], &i3);
    EXPECT_EQ(v[2], &i1);
    EXPECT_THROW(v[3], PreconditionViolation);
    EXPECT_THROW(v[0], PreconditionViolation);
    EXPECT_EQ(EmptyObservationInfoVector().Size(), 0);
}

TEST(ObservationInfo, StreamRoundTripThroughTheFactory)
{
    ObservationInfo info(std::vector<std::string>{"Obs1", "B1", "Ph\xC3\xA4se"}, 0x1234u);
    info.SetObsInteger(-5);
    info.SetObsIdentifier(77u);
    std::stringstream ss;
    ASSERT_TRUE(WriteObjectToStream(&info, ss));
    // The caller owns the object that the read creates, hence the unique_ptr.
    std::unique_ptr<VarObsInfo> back(ReadObjectFromStream<VarObsInfo*>(ss, boost::any()));
    ASSERT_TRUE(back);
    ASSERT_TRUE(ss.good());
    const ObservationInfo* o = back->AsObservationInfo();
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->GetUserIDs(), info.GetUserIDs());
    EXPECT_EQ(o->GetUniqueID(), 0x1234u);
    EXPECT_EQ(o->GetObsInteger(), -5);
    EXPECT_EQ(o->GetObsIdentifier(), 77u);

    std::unique_ptr<ObservationInfo> clone(info.Clone());
    EXPECT_EQ(clone->GetObsIdentifier(), 77u);
    EXPECT_EQ(clone->GetUserIDs(), info.GetUserIDs());
}

TEST(ObservationInfo, BareInfoRecordReadsWithDefaultObservationFields)
{
    // A record of the identifier part alone, as older observation streams hold.
    ObservationInfo source("Obs9", 99u);
    std::stringstream ss;
    source.UStreamableReset();
    // The qualified call bypasses the override, so the record holds the base-class part without
    // the observation fields.
    ASSERT_TRUE(source.VarObsInfo::UStreamableStartWrite(ss));
    source.UStreamableReset();

    ObservationInfo target;
    // Non-default values show that the read resets fields the record lacks, instead of leaving 3
    // and 4 in place.
    target.SetObsInteger(3);
    target.SetObsIdentifier(4);
    ss >> target;
    ASSERT_FALSE(ss.fail());
    EXPECT_EQ(target.GetUserID(1), "Obs9");
    EXPECT_EQ(target.GetUniqueID(), 99u);
    EXPECT_EQ(target.GetObsInteger(), 0);
    EXPECT_EQ(target.GetObsIdentifier(), UNIQUEID_UNKNOWN);
}

TEST(ObservationInfo, DamagedCountsFailTheRead)
{
    ObservationInfo source(std::vector<std::string>{"a", "b"}, 5u);
    std::stringstream ss;
    ss << source;
    std::string bytes = ss.str();
    // The stored id count is the first 4-byte value after the "VOI" directory
    // head; find the little-endian 2 that follows it and blow it up.
    const std::string two("\x02\x00\x00\x00", 4);
    // Starting at "VOI" skips any equal bytes before it. The pattern matches because the source
    // has two ids, so changing their number means changing the pattern as well.
    const auto at = bytes.find(two, bytes.find("VOI"));
    ASSERT_NE(at, std::string::npos);
    // Read as little-endian signed integers, these are 2147483647 and -1: a count far beyond the
    // data and a negative one.
    for (const std::string& bad : {std::string("\xFF\xFF\xFF\x7F", 4), std::string("\xFF\xFF\xFF\xFF", 4)}) {
        std::string damaged = bytes;
        damaged.replace(at, 4, bad);
        std::stringstream in(damaged);
        ObservationInfo target;
        in >> target;
        EXPECT_TRUE(in.fail());
    }
}
