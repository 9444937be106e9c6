/*
 * Covers the containers of observations and variables: identifiers in numbered series, roles that
 * point at a series, the index by name, and the record each container writes and reads. Series
 * count from 1 and the first holds the primary identifier; a role of -1 is unset. Most tests
 * change a container through Add, SetUserID or RemoveSecondaryID and then check that flags, roles
 * and names followed. Others write a record, intact or deliberately damaged, and check what a
 * second container holds after reading it.
 */
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

#include "DatasetTestUtil.h"

#include "dvstream/BinaryIO.h"
#include "dvstream/CompoundFile.h"
#include "dvstream/EntryStream.h"
#include "dvstream/Factory.h"
#include "dvstream/GenericStreamFuncs.h"
#include "dvstream/StreamDirectory.h"
#include "nc/dataset/DateTimeVariableInfo.h"
#include "nc/dataset/Observations.h"
#include "nc/dataset/VariableInfo.h"
#include "nc/dataset/Variables.h"
#include "nc/dataset/selectedlabel.h"
#include "nc/util/NCError.h"
#include "utl/Precondition.h"

namespace
{
std::unique_ptr<ObservationInfo> Obs(std::vector<std::string> ids, unsigned int uid)
{
    return std::make_unique<ObservationInfo>(std::move(ids), uid);
}

// A failed ASSERT leaves only this helper, not the test that called it, so the checks after a call
// still run on whatever target then holds.
template <class C>
void RoundTrip(C& source, C& target)
{
    std::stringstream ss;
    ss << source;
    ASSERT_TRUE(ss.good());
    ss >> target;
    ASSERT_FALSE(ss.fail());
}
} // namespace

TEST(VarObs, IndexIsCaseInsensitiveAndReportsDuplicates)
{
    NCObservations obs;
    obs.Add(Obs({"Batch1"}, 10), nullptr);
    obs.Add(Obs({"batch1"}, 11), nullptr);
    obs.Add(Obs({"Other"}, 12), nullptr);
    const auto index = obs.GetInfosByUserID(1);
    EXPECT_FALSE(index->IsIDUnique());
    const VarObsInfo* found = index->GetInfo("BATCH1");
    ASSERT_NE(found, nullptr);
    // Which of the two duplicates is found is left open; the caller learns of the clash from
    // IsIDUnique.
    EXPECT_TRUE(found->GetUniqueID() == 10 || found->GetUniqueID() == 11);
    EXPECT_EQ(index->GetUniqueID("OTHER"), 12u);
    // An unknown name gives a reserved identifier and a null name gives a null info; neither
    // throws.
    EXPECT_EQ(index->GetUniqueID("none"), UNIQUEID_UNKNOWN);
    EXPECT_EQ(index->GetInfo(nullptr), nullptr);
    // The primary index is cached until the container changes.
    EXPECT_EQ(obs.GetInfosByUserID(1), index);
    obs.Add(Obs({"New"}, 13), nullptr);
    // The test still holds the old index, so the new one cannot have been placed at the same
    // address and the comparison is reliable.
    EXPECT_NE(obs.GetInfosByUserID(1), index);
    // Two infos without an identifier in a series make it non-unique.
    EXPECT_FALSE(obs.GetInfosByUserID(2)->IsIDUnique());
}

TEST(VarObs, UniquePrimaryIds)
{
    NCObservations obs;
    obs.Add(Obs({"A"}, 1), nullptr);
    obs.Add(Obs({"a_1"}, 2), nullptr);
    const auto index = obs.GetInfosByUserID(1);
    // The suffix counts up until the name is free, ignoring case: "A" is taken, "A_1" clashes with
    // "a_1", so "A_2" is the answer.
    EXPECT_EQ(VarObs::GetUniquePrimaryID("A", *index, nullptr), "A_2");
    const std::set<std::string> taken{"A_2"};
    // The extra set holds names promised elsewhere that the index does not know yet, so the search
    // goes on to 3.
    EXPECT_EQ(VarObs::GetUniquePrimaryID("A", *index, &taken), "A_3");
    EXPECT_EQ(VarObs::GetUniquePrimaryID("B", *index, nullptr), "B");

    // Adding through an index renames the newcomer and extends the index.
    InfosByUserID live = *obs.GetInfosByUserID(1);
    // Add needs an index it can change, so it gets a copy and not the container's own. The
    // newcomer keeps its lower case and takes the first free suffix, after which the copy can find
    // it.
    ObservationInfo* added = obs.Add(Obs({"a"}, 3), &live);
    EXPECT_EQ(added->GetUserID(1), "a_2");
    EXPECT_EQ(live.GetUniqueID("A_2"), 3u);
}

TEST(VarObs, NumericFlagsFollowIdentifiers)
{
    NCObservations obs;
    obs.Add(Obs({"o1", "12.5"}, 1), nullptr);
    obs.Add(Obs({"o2", "abc"}, 2), nullptr);
    obs.Add(Obs({"o3", ""}, 3), nullptr);
    EXPECT_EQ(obs.GetNumIDs(), 2);
    // One numeric identifier is enough to flag a series, even beside "abc" and a missing value.
    EXPECT_TRUE(obs.IsIDNumeral(2));
    EXPECT_FALSE(obs.IsIDNumeral(1));
    EXPECT_FALSE(obs.IsIDNumeral(3));
    // This removes the one observation with a number in series 2, so the flag is out of date until
    // UpdateIDNumericalState looks at the remaining identifiers.
    obs.DeleteVarObsInfos(NCIntegralVector<unsigned int, 0u>{1u});
    EXPECT_TRUE(obs.IsIDNumeral(2)); // deleting does not recount
    obs.UpdateIDNumericalState(2);
    EXPECT_FALSE(obs.IsIDNumeral(2));
    // An info's change of identifier reaches the container.
    obs.GetInfo(2)->SetUserID("7", 2, &obs);
    // The container was passed to SetUserID, which is how the flag could be raised without another
    // recount.
    EXPECT_TRUE(obs.IsIDNumeral(2));
    obs.GetInfo(2)->SetUserID("x", 5, &obs); // beyond the series: ignored
    // Writing to series 5 through an info does not create series, in contrast to Add, which does.
    EXPECT_EQ(obs.GetNumIDs(), 2);
}

TEST(VarObs, AddGrowsSeriesWithDefaultLabels)
{
    NCObservations obs;
    obs.Add(Obs({"o1", "b", "c"}, 1), nullptr);
    // An info with three identifiers raises the number of series from 1 to 3, and the new ones get
    // a label made from their position.
    EXPECT_EQ(obs.GetNumIDs(), 3);
    EXPECT_EQ(obs.GetIDLabelRaw(1), "Primary ID");
    EXPECT_EQ(obs.GetIDLabelRaw(2), "Sec. ID:2");
    EXPECT_EQ(obs.GetIDLabelRaw(3), "Sec. ID:3");
    EXPECT_EQ(obs.GetIDLabelRaw(4), "");
    // Series numbers on both sides of the valid range are answered without an exception.
    EXPECT_EQ(obs.GetIDLabelRaw(0), "");
    obs.SetIDLabel(2, "Batch");
    EXPECT_EQ(obs.GetIDLabelRaw(2), "Batch");
    EXPECT_EQ(obs.GetIDLabelDescription(2), "Obs ID (Batch)");
    // The primary series is described by a fixed word and not by its label "Primary ID".
    EXPECT_EQ(obs.GetIDLabelDescription(1), "Obs ID (Primary)");
}

TEST(VarObs, RemoveSecondaryIdShiftsFlagsAndIdentifiers)
{
    NCObservations obs;
    obs.AddSecondaryID("S2");
    obs.AddSecondaryID("S3");
    obs.AddSecondaryID("S4");
    obs.Add(Obs({"o1", "x", "3", "y"}, 1), nullptr);
    ASSERT_TRUE(obs.IsIDNumeral(3));
    // The four roles cover the cases around the removal of series 2: one on it, two after it and
    // one before it.
    obs.SetRawSpectralID(2);
    obs.SetRawBatchID(3);
    obs.SetRawPhaseID(4);
    obs.SetRawUnitID(1);
    obs.RemoveSecondaryID("s2"); // case-sensitive: no match
    EXPECT_EQ(obs.GetNumIDs(), 4);
    // Series 3 and 4 become 2 and 3. The flags, the roles and the identifiers inside each info
    // have to move together, or a role would name the wrong identifier.
    obs.RemoveSecondaryID("S2");
    EXPECT_EQ(obs.GetNumIDs(), 3);
    EXPECT_TRUE(obs.IsIDNumeral(2));
    // The role of the removed series itself is unset rather than passed on to the series that
    // takes its place.
    EXPECT_EQ(obs.GetRawSpectralID(), -1);
    // Roles past the removed series follow their series down one place.
    EXPECT_EQ(obs.GetRawBatchID(), 2);
    EXPECT_EQ(obs.GetRawPhaseID(), 3);
    EXPECT_EQ(obs.GetRawUnitID(), 1);
    // Reads the value that stood in series 3 before, which proves that role and identifiers moved
    // by the same amount.
    EXPECT_EQ(obs.GetBatchName(*obs.GetInfo(1)), "3");
    EXPECT_EQ(obs.GetInfo(1)->GetUserIDs(), (std::vector<std::string>{"o1", "3", "y"}));
}

TEST(VarObs, VariableRolesFollowARemovedSeries)
{
    NCVariables vars;
    vars.AddSecondaryID("A");
    vars.AddSecondaryID("Src");
    // The primary series is 1, so "A" is series 2 and "Src" series 3.
    vars.SetRawSourceID(3);
    vars.RemoveSecondaryID("A");
    EXPECT_EQ(vars.GetRawSourceID(), 2);
    vars.RemoveSecondaryID("Src");
    // Once its own series is removed, the role is unset.
    EXPECT_EQ(vars.GetRawSourceID(), -1);
}

TEST(VarObs, NumericFlagBeyondTheSeriesIsAnError)
{
    NCObservations obs;
    obs.AddSecondaryID("S2");
    // Flags can be set for series 1 to GetNumIDs, here 1 and 2; a number on either side breaks the
    // precondition.
    EXPECT_THROW(obs.SetIDIsNumeral(3, true), PreconditionViolation);
    EXPECT_THROW(obs.SetIDIsNumeral(0, true), PreconditionViolation);
    obs.SetIDIsNumeral(2, true);
    EXPECT_TRUE(obs.IsIDNumeral(2));
    // An info given a number in a series the container lacks sets no flag.
    auto* pInfo = obs.Add(Obs({"o1"}, 1), nullptr);
    // The same series number reached through an info is ignored instead of refused, so the
    // container neither grows nor gains a flag.
    pInfo->SetUserID("12", 5, &obs);
    EXPECT_EQ(obs.GetNumIDs(), 2);
    EXPECT_FALSE(obs.IsIDNumeral(5));
}

TEST(VarObs, ASeriesAddedAfterGrownIdentifiersComesAfterThem)
{
    // Identifiers added to an info grow the series to 3 while one label is
    // stored: the new series comes after the three, not second.
    NCObservations obs;
    obs.Add(Obs({"o1"}, 1), nullptr);
    ASSERT_TRUE(obs.AddUserID("b", 1));
    ASSERT_TRUE(obs.AddUserID("c", 1));
    ASSERT_EQ(obs.GetNumIDs(), 3);
    // The return value is the position of the new series, which callers can use as a role.
    EXPECT_EQ(obs.AddSecondaryID("L"), 4);
    EXPECT_EQ(obs.GetNumIDs(), 4);
    EXPECT_EQ(obs.GetIDLabelRaw(4), "L");
    EXPECT_EQ(obs.GetInfo(1)->GetUserID(3), "c");
    EXPECT_EQ(obs.GetInfo(1)->GetUserID(4), "");
}

TEST(VarObs, RolesAreReadAsStoredAlsoPastTheSeries)
{
    NCObservations obs;
    obs.AddSecondaryID("S2");
    obs.Add(Obs({"o1", "B1"}, 1), nullptr);
    // Apart from the phase, these roles lie past the two series that exist. Setting them is not
    // refused, and the record has to carry them unaltered.
    obs.SetRawBatchID(5);
    obs.SetRawPhaseID(2);
    obs.SetRawUnitID(4);
    obs.SetRawPhaseIterationID(6);
    obs.SetRawSpectralID(9);
    NCObservations back;
    RoundTrip(obs, back);
    const std::vector<int> roles{back.GetRawBatchID(), back.GetRawPhaseID(), back.GetRawUnitID(),
                                 back.GetRawPhaseIterationID(), back.GetRawSpectralID()};
    EXPECT_EQ(roles, (std::vector<int>{5, 2, 4, 6, 9}));
    // A role past the series names no identifier and no label.
    const ObservationInfo& info = *back.GetObservationInfo(1);
    EXPECT_EQ(back.GetBatchName(info), "");
    EXPECT_EQ(back.GetPhaseName(info), "B1");
    // The list of used aliases has no entry for a series that does not exist, so the batch role
    // has no position in it.
    EXPECT_EQ(back.GetBatchID(back.GetAllUsedAliases()), -1);
    EXPECT_EQ(back.GetIDLabelRaw(5), "");
    EXPECT_FALSE(back.IsIDNumeral(9));
    // With the batch and iteration roles out of range, only the phase "B1" goes into the name.
    EXPECT_EQ(ObservationInfo::FormatBatchLevelName(true, back, info),
              ObservationInfo::FormatBatchLevelName("", "B1", ""));
    back.FixBatchNames();
    // No batch name can be collected, since the batch role reaches no identifier.
    EXPECT_EQ(back.GetAllKnownBatchNames().Size(), 0);

    NCVariables vars;
    vars.SetRawSourceID(7);
    vars.SetRawPhaseID(3);
    NCVariables varsBack;
    RoundTrip(vars, varsBack);
    // The roles 7 and 3 do not create series: the table still has its primary one alone.
    EXPECT_EQ(varsBack.GetNumIDs(), 1);
    EXPECT_EQ(varsBack.GetRawSourceID(), 7);
    EXPECT_EQ(varsBack.GetRawPhaseID(), 3);
    // A role that was not set stays at -1 and is not confused with one past the series.
    EXPECT_EQ(varsBack.GetRawMaturityID(), -1);
}

TEST(VarObs, RolesArePositionsInTheCallersList)
{
    NCObservations obs;
    obs.SetRawBatchID(2);
    // The role is series 2, and the answer is its place in {5, 2, 7}, which is also 2. An unset
    // role has no place and gives -1.
    EXPECT_EQ(obs.GetBatchID({5, 2, 7}), 2);
    obs.SetRawBatchID(-1);
    EXPECT_EQ(obs.GetBatchID({5, 2, 7}), -1);
}

TEST(VarObs, NumeralValuesPerUniqueId)
{
    NCObservations obs;
    obs.Add(Obs({"o1", "1,5"}, 1), nullptr);
    obs.Add(Obs({"o2", "w"}, 2), nullptr);
    const NCIntegralVector<unsigned int, 0u> ids{2u, 1u, 99u};
    const auto values = obs.GetNumeralValues(2, &ids);
    // One value is returned for each requested identifier, in the order of the request and not of
    // the container.
    ASSERT_EQ(values.Size(), 3);
    EXPECT_EQ(values[1], -99.0f);
    // A comma is read as the decimal sign. Text that is no number and an identifier that does not
    // exist both give -99.
    EXPECT_EQ(values[2], 1.5f);
    EXPECT_EQ(values[3], -99.0f);
}

// The number of identifier series has no bound of its own: a table of more
// series than two bytes count reads back as it was written.
TEST(VarObs, ManySeriesRoundTrip)
{
    // 65536 is one more than the largest count that two bytes can hold, so a count cut to two
    // bytes would read back as 0.
    constexpr int kSeries = 65536;
    NCObservations obs;
    std::vector<std::string> labels(kSeries);
    labels.back() = "Last";
    obs.Set_ID_Labels(&labels);
    obs.Add(Obs({"o1"}, 7u), nullptr);
    ASSERT_TRUE(obs.AddUserID("9", 7u)); // a second series identifier
    // Fills the very last series, so an identifier lost at the far end would be noticed.
    obs.GetInfo(7u)->SetUserID("x", kSeries, &obs);
    obs.SetIDIsNumeral(2, true);
    ASSERT_EQ(obs.GetNumIDs(), kSeries);
    NCObservations back;
    RoundTrip(obs, back);
    ASSERT_EQ(back.GetNumIDs(), kSeries);
    EXPECT_EQ(back.GetIDLabelRaw(kSeries), "Last");
    ASSERT_NE(back.GetInfo(7u), nullptr);
    EXPECT_EQ(back.GetInfo(7u)->GetUserID(2), "9");
    EXPECT_EQ(back.GetInfo(7u)->GetUserID(kSeries), "x");
    EXPECT_TRUE(back.IsIDNumeral(2));
    EXPECT_FALSE(back.IsIDNumeral(kSeries));
}

TEST(NCObservations, BatchNamesUsedAliasesAndInfoVector)
{
    NCObservations obs;
    obs.AddSecondaryID("$BatchID");
    obs.AddSecondaryID("S3");
    obs.SetRawBatchID(2);
    obs.Add(Obs({"o1", "B2"}, 1), nullptr);
    obs.Add(Obs({"o2", "B1"}, 2), nullptr);
    obs.Add(Obs({"o3", "B2"}, 3), nullptr);
    const NCStringVector& names = obs.GetAllKnownBatchNames();
    // The names are unique and sorted, although they were added as B2, B1, B2.
    ASSERT_EQ(names.Size(), 2);
    EXPECT_EQ(names[1], "B1");
    EXPECT_EQ(names[2], "B2");
    // A series counts as used when it is the primary one or has a role; "S3" has none and is left
    // out.
    EXPECT_EQ(obs.GetAllUsedAliases(), (std::vector<int>{1, 2}));

    const auto v = obs.GetInfoVector(NCIntegralVector<unsigned int, 0u>{3u, 1u});
    ASSERT_EQ(v.Size(), 2);
    // The vector follows the order of the request, 3 before 1. An identifier that is not held
    // throws instead of leaving a gap.
    EXPECT_EQ(v[1]->GetUserID(1), "o3");
    EXPECT_THROW(obs.GetInfoVector(NCIntegralVector<unsigned int, 0u>{42u}), NCInternalError);

    NCObservations noRoles;
    noRoles.AddSecondaryID("a");
    noRoles.AddSecondaryID("b");
    EXPECT_EQ(noRoles.GetAllUsedAliases(), (std::vector<int>{1}));
}

TEST(NCObservations, ANewContainerIsChangedUntilItsFirstWriteOrRead)
{
    // Storing the primary label marks a new container as changed.
    NCObservations obs;
    EXPECT_TRUE(obs.IsDirty());
    std::stringstream written;
    written << obs;
    ASSERT_FALSE(written.fail());
    // Writing clears the mark, so a container just written does not ask to be written again.
    EXPECT_FALSE(obs.IsDirty());

    NCObservations back;
    // The target has to be marked before the read, or the check after it would prove nothing about
    // reading.
    ASSERT_TRUE(back.IsDirty());
    written >> back;
    ASSERT_FALSE(written.fail());
    EXPECT_FALSE(back.IsDirty());
    EXPECT_EQ(back.GetIDLabelRaw(1), "Primary ID");
}

TEST(NCObservations, BatchLevelNamesFromTheContainer)
{
    NCObservations obs;
    obs.AddSecondaryID("$BatchID");
    obs.AddSecondaryID("$PhaseID");
    obs.SetRawBatchID(2);
    obs.SetRawPhaseID(3);
    ObservationInfo info(std::vector<std::string>{"$B1", "B1", "P1"}, 1);
    // Without an iteration role the name is made of the batch alone, although the phase role is
    // set.
    EXPECT_EQ(ObservationInfo::FormatBatchLevelName(true, obs, info), "$B1");
    obs.AddSecondaryID("$PhaseIterationID");
    obs.SetRawPhaseIterationID(4);
    // Setting the role alone changes the form to batch, phase and iteration. This info has no
    // fourth identifier, so nothing follows the last separator.
    EXPECT_EQ(ObservationInfo::FormatBatchLevelName(true, obs, info), "$B1$P1$");
    EXPECT_FALSE(ObservationInfo::IsBLPhaseIteration(obs, info));
    ObservationInfo bl(std::vector<std::string>{"$B1$P1$2", "B1", "P1", "2"}, 2);
    // Here the primary identifier itself spells out batch, phase and iteration, unlike the plain
    // "$B1" of the info above.
    EXPECT_TRUE(ObservationInfo::IsBLPhaseIteration(obs, bl));
}

TEST(NCObservations, StreamRoundTripKeepsEverything)
{
    NCObservations obs;
    obs.AddSecondaryID("$BatchID");
    obs.SetRawBatchID(2);
    // Batch and spectral roles share series 2, so the test also shows that two roles on one series
    // are stored separately.
    obs.SetRawSpectralID(2);
    obs.Add(Obs({"o1", "B1"}, 5), nullptr);
    obs.Add(Obs({"o2", "7"}, 6), nullptr);
    obs.GetSelectedLabel().AddSelectedID(2, {1, 2}, true);
    NCObservations back;
    RoundTrip(obs, back);
    // A container that has just been read matches its record and so is not marked as changed.
    EXPECT_FALSE(back.IsDirty());
    EXPECT_EQ(back.SizeInfos(), 2);
    EXPECT_EQ(back.GetInfo(6)->GetUserIDs(), (std::vector<std::string>{"o2", "7"}));
    EXPECT_EQ(back.GetNumIDs(), 2);
    EXPECT_EQ(back.GetIDLabelRaw(2), "$BatchID");
    EXPECT_TRUE(back.IsIDNumeral(2));
    EXPECT_EQ(back.GetRawBatchID(), 2);
    EXPECT_EQ(back.GetRawSpectralID(), 2);
    EXPECT_EQ(back.GetRawPhaseID(), -1);
    // "7" is a batch name like any other, although it also raises the numeric flag of the series.
    EXPECT_EQ(back.GetAllKnownBatchNames().Size(), 2);
    EXPECT_EQ(ToStd(back.GetSelectedLabel().GetSelectedShortLabel({1, 2})), (std::vector<int>{1, 2}));
    // The index is built again for the container read and still ignores case.
    EXPECT_EQ(back.GetInfosByUserID(1)->GetUniqueID("O2"), 6u);
}

TEST(NCObservations, BareContainerRecordRebuildsBatchNames)
{
    NCObservations obs;
    obs.AddSecondaryID("$BatchID");
    obs.SetRawBatchID(2);
    obs.Add(Obs({"o1", "B9"}, 5), nullptr);
    std::stringstream ss;
    obs.UStreamableReset();
    // The qualified call writes the VarObs part without the part that NCObservations adds.
    ASSERT_TRUE(obs.VarObs::UStreamableStartWrite(ss));
    obs.UStreamableReset();
    NCObservations back;
    ss >> back;
    ASSERT_FALSE(ss.fail());
    // No list of names was in the record, so "B9" has to be gathered from the infos after reading.
    ASSERT_EQ(back.GetAllKnownBatchNames().Size(), 1);
    EXPECT_EQ(back.GetAllKnownBatchNames()[1], "B9");
}

TEST(NCVariables, ConstantVariableRolesAndDescriptions)
{
    NCVariables vars;
    // A new table already holds one variable, the constant, so counts of variables start at 1.
    EXPECT_EQ(vars.SizeInfos(), 1);
    const VariableInfo* c = vars.GetVariableInfo(UNIQUEID_CONSTANT);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->GetUserID(1), "$constant");
    EXPECT_NE(c->AsQuantitativeVariableInfo(), nullptr);
    EXPECT_EQ(vars.GetDefaultTimeVariable(), nullptr);
    // The constant is added as any variable is: the new table is changed
    // until it is written, and a write clears the mark.
    EXPECT_TRUE(vars.IsDirty());
    std::stringstream written;
    written << vars;
    ASSERT_FALSE(written.fail());
    EXPECT_FALSE(vars.IsDirty());

    const std::vector<std::string> labels{"Primary ID", "$phaseid", "Sec. ID:3"};
    vars.Set_ID_Labels(&labels);
    EXPECT_EQ(vars.GetNumIDs(), 3);
    // The label gives the series its role without a separate call, and the match ignores case.
    EXPECT_EQ(vars.GetRawPhaseID(), 2);
    EXPECT_EQ(vars.GetIDLabelDescription(2), "Var ID ($phaseid)");
    EXPECT_EQ(vars.GetIDLabelDescription(1), "Var ID (Primary)");
    // A second series with the same role label leaves the role where it is.
    const std::vector<std::string> again{"", "", "$PhaseID", "$SourceID"};
    vars.Set_ID_Labels(&again);
    EXPECT_EQ(vars.GetRawPhaseID(), 2);
    EXPECT_EQ(vars.GetIDLabelRaw(3), "$PhaseID");
    // "$SourceID" is the fourth label, so the source role is series 4, which stands second in the
    // caller's list {1, 4}.
    EXPECT_EQ(vars.GetSourceID({1, 4}), 2);
}

// A table whose default time variable has been looked up forgets it when its
// infos are cleared or read, also by a read that fails part way.
TEST(NCVariables, ClearingOrReadingTheInfosForgetsTheDefaultTimeVariable)
{
    // This table has no time variable, so after it is read the correct default is null and a
    // remembered one would be noticed.
    NCVariables noTime;
    noTime.AddVariable(std::make_unique<QuantitativeVariableInfo>("Q", 21u, "", -1, -1, VariableInfo::REGULAR_VARIABLE),
                       nullptr);
    std::stringstream good;
    good << noTime;
    ASSERT_FALSE(good.fail());
    // The same table whose own record lacks the required entry 1: the base
    // record is read (and the infos replaced) before the read fails.
    std::stringstream damaged;
    // Builds the record by hand in the order the reader expects: the marker of the derived class,
    // the base record, then the directory of the derived class.
    NCVariables::MyStreamableData.Write(damaged);
    noTime.UStreamableReset();
    ASSERT_TRUE(noTime.VarObs::UStreamableStartWrite(damaged));
    noTime.UStreamableReset();
    {
        OutputStreamDirectory dir(damaged, 6);
        // Only entry 2 is filled. The reader gets past the base record and fails on entry 1, when
        // the old infos are already gone.
        WriteToStream(std::int32_t{-1}, dir.GetOutput(2));
        dir.Close();
    }
    struct Case
    {
        const char* name;
        std::function<bool(NCVariables&)> clear; // whether the step succeeds
        bool bSucceeds;
    };
    const std::vector<Case> cases{
        {"successful read",
         [&](NCVariables& v) {
             std::stringstream in(good.str());
             return !(in >> v).fail();
         },
         true},
        {"read failing after the infos",
         [&](NCVariables& v) {
             std::stringstream in(damaged.str());
             return !(in >> v).fail();
         },
         false},
        {"container deleted",
         [](NCVariables& v) {
             v.DeleteContainer();
             return true;
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NCVariables vars;
        vars.AddVariable(std::make_unique<DateTimeVariableInfo>("T", 20u, DvTimeUtl::ExactFormat, "yyyy", "yyyy",
                                                                DvTimeUtl::SimpDateTime(), DvTimeUtl::Day),
                         nullptr);
        // This lookup is part of the setup: it makes the table remember its default, which the
        // step under test must then forget.
        ASSERT_NE(vars.GetDefaultTimeVariable(), nullptr);
        EXPECT_EQ(c.clear(vars), c.bSucceeds);
        // Variable 20 no longer exists, so a default still remembered would point to a deleted
        // info.
        ASSERT_EQ(vars.GetVariableInfo(20u), nullptr);
        EXPECT_EQ(vars.GetDefaultTimeVariable(), nullptr);
    }
}

namespace
{
// A variable table record whose container part holds the given counts and
// infos; every other entry is the default.
std::string VariablesRecordOf(std::int32_t nInfos, std::int32_t nIDs, const std::vector<const VarObsInfo*>& infos)
{
    // The counts go in as given and are not compared with infos, which lets a caller build records
    // that contradict themselves.
    std::stringstream ss;
    // Three markers lead from NCVariables to the base class. The directory of the container part
    // follows, then the smaller one of the variable table.
    NCVariables::MyStreamableData.Write(ss);
    VarObs::MyStreamableData.Write(ss);
    UStreamBase::MyStreamableData.Write(ss);
    {
        OutputStreamDirectory dir(ss, 11);
        WriteFourBytes(&nInfos, 1, dir.GetOutput(0));
        WriteFourBytes(&nIDs, 1, dir.GetOutput(1));
        // At least one flag byte, so that a count of 0 is refused for itself.
        std::vector<std::uint8_t> flags(static_cast<size_t>(std::max(nIDs, 1)), 0);
        WriteBytes(flags.data(), static_cast<int>(flags.size()), dir.GetOutput(2));
        if (!infos.empty()) {
            // The infos follow one another in a single entry, and how many there are is known only
            // from the count in entry 0.
            std::ostream& o = dir.GetOutput(4);
            for (const VarObsInfo* pInfo : infos)
                EXPECT_TRUE(WriteObjectToStream(pInfo, o));
        }
        SelectedLabel label;
        dir.GetOutput(5) << label;
        dir.Close();
    }
    {
        OutputStreamDirectory dir(ss, 6);
        const std::uint32_t noDefaultTime = 0;
        // The table's own entry 1 has to be present, as a read without it fails; leaving it out
        // would hide what a case is meant to show.
        WriteFourBytes(&noDefaultTime, 1, dir.GetOutput(1));
        dir.Close();
    }
    return ss.str();
}
} // namespace

// A container record whose counts or infos cannot belong to a variable table
// is refused; the infos held before are gone either way.
TEST(NCVariables, DamagedContainerRecordsAreRefused)
{
    const QuantitativeVariableInfo q("Q", 21u, "", -1, -1, VariableInfo::REGULAR_VARIABLE);
    const QuantitativeVariableInfo sameUid("R", 21u, "", -1, -1, VariableInfo::REGULAR_VARIABLE);
    const QuantitativeVariableInfo noUid("N", UNIQUEID_UNKNOWN, "", -1, -1, VariableInfo::REGULAR_VARIABLE);
    const ObservationInfo observation("o", 21u);
    // The first two records are valid, so the refusals are not due to the way the records are
    // built. Each of the others breaks one rule: a count out of range, a wrong kind of info, or an
    // identifier that is repeated or unknown.
    const struct
    {
        const char* what;
        std::string bytes;
        bool bRead;
    } cases[] = {
        {"one variable", VariablesRecordOf(1, 1, {&q}), true},
        {"no variable", VariablesRecordOf(0, 2, {}), true},
        {"negative info count", VariablesRecordOf(-1, 1, {}), false},
        {"no identifier series", VariablesRecordOf(1, 0, {&q}), false},
        {"negative series count", VariablesRecordOf(0, -3, {}), false},
        {"an observation among the variables", VariablesRecordOf(1, 1, {&observation}), false},
        {"two infos of one identifier", VariablesRecordOf(2, 1, {&q, &sameUid}), false},
        {"an info without identifier", VariablesRecordOf(1, 1, {&noUid}), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        NCVariables vars;
        // An older variable is put in first, to show that its removal does not depend on the
        // success of the read.
        vars.AddVariable(
            std::make_unique<QuantitativeVariableInfo>("Old", 5u, "", -1, -1, VariableInfo::REGULAR_VARIABLE), nullptr);
        std::stringstream in(c.bytes);
        in >> vars;
        EXPECT_EQ(!in.fail(), c.bRead);
        EXPECT_EQ(vars.GetVariableInfo(5u), nullptr);
        if (c.bRead) {
            // Both readable records come here. Only the first contains variable 21, and comparing
            // the bytes tells which one was read.
            EXPECT_EQ(vars.GetVariableInfo(21u) != nullptr, c.bytes == cases[0].bytes);
        }
    }
}

TEST(NCVariables, IncludedYClasses)
{
    // An empty class set stands for a Y variable that belongs to every class, reported below as 0.
    auto yVar = [](const char* name, unsigned int uid, std::set<std::int32_t> classes) {
        auto v = std::make_unique<QuantitativeVariableInfo>(name, uid, "", -1, -1, VariableInfo::REGULAR_VARIABLE);
        v->SetBlock(VariableInfo::Y_BLOCK);
        v->AddClasses(classes, 0);
        return v;
    };
    std::set<int> classes;
    {
        NCVariables vars;
        vars.AddVariable(yVar("A", 1, {2, 3}), nullptr);
        vars.AddVariable(yVar("B", 2, {}), nullptr);
        EXPECT_TRUE(vars.IncludedYExsists(classes));
        // The variable with identifier 1 contributes 2 and 3, then the one without classes adds 0.
        EXPECT_EQ(classes, (std::set<int>{0, 2, 3}));
    }
    {
        NCVariables vars;
        vars.AddVariable(yVar("A", 2, {2, 3}), nullptr);
        vars.AddVariable(yVar("B", 1, {}), nullptr);
        EXPECT_TRUE(vars.IncludedYExsists(classes));
        // The same variables with swapped identifiers give only 0: the one without classes now has
        // the lower identifier, and classes 2 and 3 are no longer collected. The set still held
        // the first result, so the call also has to empty it.
        EXPECT_EQ(classes, (std::set<int>{0}));
    }
    NCVariables none;
    // The built-in constant does not count as an included Y variable.
    EXPECT_FALSE(none.IncludedYExsists(classes));
}

TEST(NCVariables, StreamRoundTripInACompoundFile)
{
    NCVariables vars;
    vars.AddVariable(
        std::make_unique<QualitativeVariableInfo>("Q", 10u, NCStringVector(std::vector<std::string>{"a", "b"}), ""),
        nullptr);
    vars.AddVariable(std::make_unique<QuantitativeVariableInfo>(std::vector<std::string>{"PI"}, 11u,
                                                                VariableInfo::PHASE_ITERATION_VARIABLE, "", -1, 10,
                                                                -99.0f),
                     nullptr);
    vars.SetDefaultTimeID(UNIQUEID_NOTIME);
    const std::vector<std::string> labels{"", "$SourceID"};
    vars.Set_ID_Labels(&labels);

    // Stored as the project stores it: one named stream of a compound file.
    char folder[] = "/tmp/kr_dataset_test_XXXXXX";
    // mkdtemp replaces the X characters in place, so folder has to be a writable array and not a
    // pointer to a literal.
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string path = std::string(folder) + "/project.kdp";
    struct Cleanup
    {
        std::string folder;
        // The guard is declared before the compound file and so is destroyed after it; the folder
        // goes only once the file object is gone, also when an ASSERT ends the test early.
        ~Cleanup() { std::filesystem::remove_all(folder); }
    } cleanup{folder};
    CompoundFile cf;
    ASSERT_EQ(cf.Open(path, DvStreamE::ReadWrite), DvStreamE::Success);
    {
        // The inner scope ends the writing stream before the same name is opened for reading.
        auto out = cf.GetIOStream("ncvariables", "wb");
        ASSERT_TRUE(out);
        *out << vars;
        ASSERT_TRUE(out->good());
    }
    NCVariables back;
    {
        auto in = cf.GetIOStream("ncvariables", "rb");
        ASSERT_TRUE(in);
        *in >> back;
        ASSERT_FALSE(in->fail());
    }
    // The two variables added here and the constant, which must not appear twice after the read.
    EXPECT_EQ(back.SizeInfos(), 3);
    // The explicit choice of no time variable has to survive the record.
    EXPECT_EQ(back.GetDefaultTimeID(), UNIQUEID_NOTIME);
    EXPECT_EQ(back.GetRawSourceID(), 2);
    EXPECT_EQ(ToStd(back.GetPhaseIterationVariables()), (std::vector<unsigned int>{11u}));
    const VariableInfo* q = back.GetVariableInfo(10u);
    ASSERT_NE(q, nullptr);
    // The level is found without regard to case and encoded by its position, 2 for "b".
    EXPECT_EQ(q->Encode("B"), 2.0f);
}

// Every change of names takes a new stamp, from one sequence for every
// container; reads and changes of anything else keep it.
TEST(VarObs, EveryChangeOfNamesTakesANewStamp)
{
    NCObservations obs;
    obs.Add(Obs({"o1", "a"}, 1), nullptr);
    obs.Add(Obs({"o2", "b"}, 2), nullptr);
    NCVariables other;
    EXPECT_NE(obs.GetNamesStamp(), other.GetNamesStamp()) << "two containers never share a stamp";
    struct Step
    {
        const char* szName;
        std::function<void()> change;
        bool bNames;
    };
    // The steps run in this order on one container and build on each other: observation 3 and
    // series "S3" must be added before they can be removed, and the last step empties the
    // container.
    const std::vector<Step> steps = {
        {"a read", [&] { (void)obs.GetInfosByUserID(1)->GetInfo("o1"); }, false},
        {"a label of a series", [&] { obs.SetIDLabel(2, "Batch"); }, false},
        {"a rename through the container", [&] { obs.GetInfo(1)->SetUserID("o1 renamed", 1, &obs); }, true},
        {"a second name through the container", [&] { obs.AddUserID("c", 2); }, true},
        {"an observation added", [&] { obs.Add(Obs({"o3"}, 3), nullptr); }, true},
        {"an observation removed", [&] { obs.DeleteVarObsInfos(NCIntegralVector<unsigned int, 0u>(1, 3u)); }, true},
        {"a series added", [&] { obs.AddSecondaryID("S3"); }, true},
        {"a series removed", [&] { obs.RemoveSecondaryID("S3"); }, true},
        {"every observation removed", [&] { obs.DeleteContainer(); }, true},
    };
    // Holds the stamps met so far, including that of the other container. A failed insertion
    // therefore reveals a stamp used at any earlier step, not merely one equal to the previous.
    std::set<std::uint64_t> seen{obs.GetNamesStamp(), other.GetNamesStamp()};
    for (const Step& step : steps) {
        // Taken just before the step, since a read or a label change must leave exactly this value
        // in place.
        const std::uint64_t uBefore = obs.GetNamesStamp();
        step.change();
        if (step.bNames)
            EXPECT_TRUE(seen.insert(obs.GetNamesStamp()).second) << step.szName << ": a new stamp";
        else
            EXPECT_EQ(obs.GetNamesStamp(), uBefore) << step.szName;
    }
    EXPECT_EQ(obs.GetInfo(1), nullptr);
}
