/*
 * Checks the tables of centring values that are subtracted from data, and the ways a value is
 * found for an observation. LocalCenteringData keys a value by variable and by two pairs of
 * identifier series and text; DefaultCenterValues fills in where that table has none, and
 * LocalCenteringInfo and its averaged form work by batch and phase names. Lookups answer -99 for
 * an absent entry, while the subtraction uses 0 so that the data stays unchanged. The tests for
 * observations share a fixture whose identifiers sit in known series, and helpers write and read
 * objects as bytes for the stream checks.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "DatasetTestUtil.h"
#include "TestProject.h"
#include "nc/dataset/LocalCenteringData.h"
#include "nc/dataset/LocalCenteringInfo.h"
#include "nc/dataset/VariableInfo.h"
#include "nc/util/NCError.h"
#include "utl/XmlSection.h"

namespace kr_test_LocalCenteringTest
{

namespace
{
// The bytes of an object and whether they read back into another.
template <class T>
std::string Bytes(const T& object)
{
    std::ostringstream os;
    os << object;
    return os.str();
}

// A read that ends in the fail state counts as refused. What the object holds after that is not
// looked at here.
template <class T>
bool ReadInto(const std::string& bytes, T& object)
{
    std::istringstream is(bytes);
    is >> object;
    return !is.fail();
}

// Observations with a batch identifier in series 2 and a phase in series 3.
struct Centring : ::testing::Test
{
    // The observation's own name is series 1, so these two become 2 and 3. The order matters,
    // since the tests use these numbers in their keys.
    Centring()
    {
        project->GetObservations().AddSecondaryID("$BatchID");
        project->GetObservations().AddSecondaryID("$PhaseID");
    }
    // Names come from the current list length, so a null entry counts too: after o1 and a null row
    // the next is o3. Numbering starts again when infos is cleared.
    void Add(const std::string& batch, const std::string& phase)
    {
        infos.push_back(project->AddObservation({'o' + std::to_string(infos.Size() + 1), batch, phase}));
    }
    // Gets the centres for one variable, one value per observation in infos. An empty result means
    // the variable got no column, which is different from a column of zeros.
    std::vector<float> Column(const LocalCenteringData& data, unsigned int v,
                              std::shared_ptr<const DefaultCenterValues> pDefaults = nullptr)
    {
        NCDataMatrix<float> centres;
        NCIntegralVector<unsigned int, 0u> ids;
        data.GetSubtractionMatrix(centres, ids, infos, NCIntegralVector<unsigned int, 0u>{v}, *project, pDefaults);
        // The ids list the variables that received a column. Without this check the read of column
        // 1 would go beyond the matrix.
        if (ids.Size() == 0)
            return {};
        return ToStd(centres.GetColumn(1));
    }

    std::shared_ptr<TestProject> project = TestProject::Make();
    ObservationInfoVector infos;
};
} // namespace

TEST_F(Centring, AddInfoAndGetInfoSwapTheKeyRoles)
{
    LocalCenteringData data;
    // AddInfo takes the inner key first and then the outer one; GetInfo takes the outer key first.
    // Here \"B1\" is inner and \"P1\" outer.
    data.AddInfo(5.0f, 7u, 2, "B1", 3, "P1");
    data.AddInfo(1.0f, 7u, 2, "B2", 3, "P1");
    EXPECT_EQ(data.GetInfo(7u, 3, "P1", 2, "B1"), 5.0f);
    // No entry has \"B1\" as its outer key, so the answer is the mean over the variable, (5 + 1) /
    // 2 = 3.
    EXPECT_EQ(data.GetInfo(7u, 2, "B1", 3, "P1"), 3.0f) << "absent outer key: mean of the variable";
    EXPECT_EQ(data.GetInfo(7u, 3, "P1", -1, nullptr), 3.0f) << "default inner key: mean under the outer key";
    // The outer key exists but the inner one does not. This gives missing and does not fall back
    // to a mean.
    EXPECT_EQ(data.GetInfo(7u, 3, "P1", 2, "B9"), -99.0f);
    EXPECT_EQ(data.GetInfo(8u, 3, "P1", 2, "B1"), -99.0f);

    data.AddInfo(7.0f, 9u, 4, nullptr, -1, nullptr);
    EXPECT_EQ(data.GetInfo(9u, -1, nullptr, -1, nullptr), 7.0f) << "a null text stores under the default key";
    data.AddInfo(-99.0f, 9u, 4, nullptr, -1, nullptr);
    EXPECT_EQ(ToStd(data.GetVariableIDs()), (std::vector<unsigned int>{7u}))
        << "-99 removes the entry and the variable";
}

TEST_F(Centring, SubtractionMatrixMatchesKeysAndRuns)
{
    Add("B1", "P1");
    // A null observation still takes a row, so the result stays aligned with the list, and its
    // centre is 0.
    infos.push_back(nullptr);
    Add("B2", "P2");
    LocalCenteringData only;
    only.AddInfo(7.0f, 1u, -1, nullptr, -1, nullptr);
    EXPECT_EQ(Column(only, 1u), (std::vector<float>{7.0f, 0.0f, 7.0f}));

    LocalCenteringData specific;
    // B1 has an entry of its own and takes 4, while B2 falls back to the entry with two default
    // keys and takes 6.
    specific.AddInfo(4.0f, 1u, -1, nullptr, 2, "B1");
    specific.AddInfo(6.0f, 1u, -1, nullptr, -1, nullptr);
    EXPECT_EQ(Column(specific, 1u), (std::vector<float>{4.0f, 0.0f, 6.0f}));

    // A default key sets no condition on the run: P1, P2, P2 all take 1.
    ObservationInfoVector saved = infos;
    infos.clear();
    Add("B", "P1");
    Add("B", "P2");
    Add("B", "P2");
    LocalCenteringData run;
    run.AddInfo(1.0f, 1u, -1, nullptr, -1, nullptr);
    run.AddInfo(2.0f, 1u, 3, "P2", -1, nullptr);
    // A centre found for one observation is kept for the next ones as long as they meet its keys.
    // The first row finds the default entry, which P2 meets as well, so the P2 value of 2 is not
    // looked up.
    EXPECT_EQ(Column(run, 1u), (std::vector<float>{1.0f, 1.0f, 1.0f}));
    infos.clear();
    Add("B", "P2");
    Add("B", "P1");
    // In the other order P2 comes first and finds its own 2; P1 does not meet that key, so a new
    // lookup gives 1. The result depends on the order of the observations.
    EXPECT_EQ(Column(run, 1u), (std::vector<float>{2.0f, 1.0f}));
    EXPECT_TRUE(Column(run, 5u).empty()) << "a variable without centres gets no column";
}

TEST_F(Centring, UnmatchedObservationsAndDefaults)
{
    Add("B1", "P1");
    Add("B2", "P1");
    LocalCenteringData data;
    data.AddInfo(4.0f, 1u, -1, nullptr, 2, "B1");
    auto defaults = std::make_shared<DefaultCenterValues>();
    defaults->AddVar(1u, {{{LocalCenteringKey(), LocalCenteringKey()}, 9.0f}});
    defaults->AddVar(2u, {{{LocalCenteringKey(), LocalCenteringKey()}, 3.0f}});
    // Not a batch project: unmatched observations of a tabled variable stay 0.
    EXPECT_EQ(Column(data, 1u, defaults), (std::vector<float>{4.0f, 0.0f}));
    // Variable 2 is not in the table at all, so its defaults apply even outside a batch project.
    EXPECT_EQ(Column(data, 2u, defaults), (std::vector<float>{3.0f, 3.0f}));
    // In a batch project a match on the batch series fills the rest from the defaults.
    project->GetObservations().SetRawBatchID(2);
    // Series 2 is now the batch series. The entry for B1 matches on it, so B2, which has none,
    // takes the default 9 instead of 0.
    EXPECT_EQ(Column(data, 1u, defaults), (std::vector<float>{4.0f, 9.0f}));
}

TEST_F(Centring, SubtractKeepsMissingValues)
{
    Add("B1", "P1");
    Add("B2", "P1");
    LocalCenteringData data;
    data.AddInfo(1.5f, 20u, -1, nullptr, 2, "B1");
    data.AddInfo(0.5f, 20u, -1, nullptr, 2, "B2");
    NCDataMatrix<float> values(2, 2, 10.0f);
    values(2, 2, -99.0f);
    // Variable 10 has no centres and its column stays at 10. For variable 20 the first row gives
    // 10 - 1.5 = 8.5.
    data.Subtract(values, infos, NCIntegralVector<unsigned int, 0u>{10u, 20u}, *project, nullptr);
    EXPECT_EQ(ToStd(values[1]), (std::vector<float>{10.0f, 8.5f}));
    // The missing cell stays exactly -99. Subtracting 0.5 would turn it into an ordinary value of
    // -99.5.
    EXPECT_EQ(ToStd(values[2]), (std::vector<float>{10.0f, -99.0f}));
    EXPECT_EQ(values.GetNumMisVal(), 1);
}

TEST_F(Centring, HasCentringForObservationsAndForIdentifierTexts)
{
    using Key = LocalCenteringKey;
    using IDs = NCIntegralVector<unsigned int, 0u>;
    LocalCenteringData data;
    data.AddInfo(4.0f, 1u, 2, "B1", -1, nullptr); // outer default, inner (2, "B1")
    // Both keys must find a text. \"X\" alone leaves the inner key unmet and \"P1\" alone the
    // outer one, so both cases below are false.
    data.AddInfo(2.0f, 2u, 3, "P1", 5, "X");      // outer (5, "X"), inner (3, "P1")
    // One text meets both keys here, so \"X\" is enough.
    data.AddInfo(6.0f, 3u, 7, "X", 7, "X");       // outer and inner (7, "X")
    data.AddInfo(0.0f, 4u, 2, "B1", -1, nullptr); // a centre of 0 counts as none
    DefaultCenterValues defaults;
    // Found just when the defaults are passed in: the same text \"P2\" gives true with them and
    // false without.
    defaults.AddVar(9u, {{{Key(), Key{3, "P2"}}, 2.5f}});

    // The texts match a key of any series.
    struct Case
    {
        unsigned int uVar;
        // One matching name is enough: \"B2\" fails for variable 1, but the list of \"B2\" and
        // \"B1\" succeeds.
        std::vector<std::string> names;
        bool bWithDefaults, bExpected;
    } const cases[] = {
        {1u, {"B1"}, false, true}, {1u, {"B2"}, false, false}, {1u, {"B2", "B1"}, false, true},
        {2u, {"X"}, false, false}, {2u, {"P1"}, false, false}, {3u, {"X"}, false, true},
        {3u, {"Y"}, false, false}, {4u, {"B1"}, false, false}, {9u, {"P2"}, true, true},
        {9u, {"P3"}, true, false}, {9u, {"P2"}, false, false}, {5u, {"B1"}, true, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(data.HasLocalCenteringData(IDs{c.uVar}, c.names, c.bWithDefaults ? &defaults : nullptr), c.bExpected)
            << "variable " << c.uVar << ", first name " << c.names.front();
    EXPECT_TRUE(data.HasLocalCenteringData(IDs{5u, 1u}, {"B1"}, nullptr)) << "any listed variable";
    EXPECT_FALSE(LocalCenteringData().HasLocalCenteringData(IDs{1u}, {"B1"}, nullptr)) << "empty table";
    EXPECT_TRUE(LocalCenteringData().HasLocalCenteringData(IDs{9u}, {"P2"}, &defaults)) << "defaults alone";

    // The observation form reads the same keys in their own series.
    Add("B1", "P1");
    EXPECT_TRUE(data.HasLocalCenteringData(IDs{1u}, infos, nullptr));
    // The keys of variable 3 ask for \"X\" in series 7, which this observation does not have.
    EXPECT_FALSE(data.HasLocalCenteringData(IDs{3u}, infos, nullptr));
}

TEST(DefaultCenterValuesTest, AddVarAndBatchDefaults)
{
    using Key = LocalCenteringKey;
    std::vector<DefaultCenterValues::Entry> list;
    // Entries are grouped by their first key and averaged over the second: B1 gives (1 + 3) / 2 =
    // 2 and B2 keeps its single 5.
    DefaultCenterValues::AddBatchDefaults(list, {{{Key{2, "B1"}, Key{3, "P1"}}, 1.0f},
                                                 {{Key{2, "B1"}, Key{3, "P2"}}, 3.0f},
                                                 {{Key{2, "B2"}, Key{3, "P1"}}, 5.0f},
                                                 {{Key(), Key()}, 9.0f}});
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0], (DefaultCenterValues::Entry{Key{2, "B1"}, 2.0f}));
    EXPECT_EQ(list[1], (DefaultCenterValues::Entry{Key{2, "B2"}, 5.0f}));
    EXPECT_EQ(list[2], (DefaultCenterValues::Entry{Key(), 9.0f}));

    DefaultCenterValues values;
    // The entry for (3, \"P1\") keeps its key, while the two of series 4 are joined under the
    // default key with the mean (2 + 4) / 2 = 3.
    values.AddVar(4u, {{{Key(), Key{3, "P1"}}, 1.0f}, {{Key(), Key{4, "X"}}, 2.0f}, {{Key(), Key{4, "Y"}}, 4.0f}});
    const auto& entries = values.GetValues().at(4u);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0], (DefaultCenterValues::Entry{Key{3, "P1"}, 1.0f}));
    EXPECT_EQ(entries[1], (DefaultCenterValues::Entry{Key(), 3.0f}));
    ObservationInfo p1(std::vector<std::string>{"o", "b", "P1"}, 1u);
    ObservationInfo p2(std::vector<std::string>{"o", "b", "P2"}, 2u);
    EXPECT_EQ(values.GetDefaultValue(4u, p1), 1.0f);
    EXPECT_EQ(values.GetDefaultValue(4u, p2), 3.0f);
    // An unknown variable gives 0, not -99, so subtracting the default leaves its data as it is.
    EXPECT_EQ(values.GetDefaultValue(5u, p2), 0.0f);
}

TEST(LocalCenteringInfoTest, LookupsOrderAndStream)
{
    LocalCenteringInfo info;
    info.AddData("B1", "P1", "V", 2.0f);
    info.AddData("B0", "P1", "V", 4.0f);
    info.AddData("B1", "", "V", 8.0f);
    info.SetInteger(6);
    EXPECT_EQ(info.GetData("B1", "P1", "V"), 2.0f);
    // An unknown phase does not fall back to the entry with the empty phase, although B1 has one
    // holding 8.
    EXPECT_EQ(info.GetData("B1", "P2", "V"), -99.0f);
    info.SetUsePhase(false);
    EXPECT_EQ(info.GetData("B1", "P1", "V"), 8.0f) << "the phase is ignored when the flag is clear";
    EXPECT_EQ(info.GetData("B1", nullptr, "V"), 8.0f);
    std::vector<std::string> order;
    for (const auto& entry : info.GetEntries())
        order.push_back(entry.first.mstrPhase + "/" + entry.first.mstrBatch);
    // Entries sort by phase first and batch second, whatever the order of adding, and the empty
    // phase comes first.
    EXPECT_EQ(order, (std::vector<std::string>{"/B1", "P1/B0", "P1/B1"}));

    const std::string bytes = Bytes(info);
    LocalCenteringInfo read;
    ASSERT_TRUE(ReadInto(bytes, read));
    EXPECT_TRUE(read == info);
    EXPECT_EQ(read.GetInteger(), 6);
    EXPECT_FALSE(read.GetUsePhase());
    // The stored bytes contain this word with this spelling, so changing it changes the format.
    EXPECT_NE(bytes.find("IndexTrippel"), std::string::npos);
    LocalCenteringInfo damaged;
    EXPECT_FALSE(ReadInto(bytes.substr(0, bytes.size() - 20), damaged));
}

TEST_F(Centring, TablesStreamAndPurge)
{
    LocalCenteringData data;
    data.AddInfo(5.0f, 7u, 2, "B1", 3, "P1");
    data.AddInfo(1.0f, 7u, -1, nullptr, -1, nullptr);
    data.AddInfo(2.0f, 8u, 4, "X", -1, nullptr);
    const std::string bytes = Bytes(data);
    LocalCenteringData read;
    ASSERT_TRUE(ReadInto(bytes, read));
    EXPECT_EQ(ToStd(read.GetVariableIDs()), (std::vector<unsigned int>{7u, 8u}));
    EXPECT_EQ(read.GetInfo(7u, 3, "P1", 2, "B1"), 5.0f);
    EXPECT_EQ(read.GetInfo(8u, -1, nullptr, 4, "X"), 2.0f);
    LocalCenteringData cut;
    EXPECT_FALSE(ReadInto(bytes.substr(0, bytes.size() - 6), cut));

    DefaultCenterValues defaults;
    defaults.AddVar(3u, {{{LocalCenteringKey{2, "B1"}, LocalCenteringKey{3, "P"}}, 4.0f}});
    DefaultCenterValues dread;
    ASSERT_TRUE(ReadInto(Bytes(defaults), dread));
    EXPECT_EQ(dread.GetValues(), defaults.GetValues());

    project->GetVariables().AddVariable(
        std::make_unique<QuantitativeVariableInfo>(std::vector<std::string>{"v7", "", "alias"}, 7u,
                                                   VariableInfo::REGULAR_VARIABLE, "", -1, -1, -99.0f),
        nullptr);
    // The alias lookup needs each tabled variable to exist in the project, hence the purge before
    // the next call.
    EXPECT_THROW(read.GetUsedVarAliases(project->GetVariables()), NCInternalError) << "variable 8 is unknown";
    read.PurgeUnUsedVars(project->GetVariables());
    EXPECT_EQ(ToStd(read.GetVariableIDs()), (std::vector<unsigned int>{7u}));
    // The second of the three names is empty and is left out, so the positions are 1 and 3. An
    // empty table still gives position 1.
    EXPECT_EQ(read.GetUsedVarAliases(project->GetVariables()), (std::vector<int>{1, 3}));
    EXPECT_EQ(LocalCenteringData().GetUsedVarAliases(project->GetVariables()), (std::vector<int>{1}));
}

TEST(AVGLocalCenteringInfoTest, KeysIgnoreCaseAndStream)
{
    AVGLocalCenteringInfo avg;
    avg.AddData("Phase1", 7u, 1.0f);
    // Replaces the value 1 stored under the same name in other case, and adds no second entry.
    avg.AddData("PHASE1", 7u, 2.0f);
    avg.AddData("Phase1", 8u, 3.0f);
    avg.AddData("", 7u, 4.0f);
    EXPECT_EQ(avg.GetEntries().size(), 3u) << "Phase1 and PHASE1 are one key";
    EXPECT_EQ(avg.GetData("phase1", 7u), 2.0f);
    EXPECT_EQ(avg.GetData("Phase1", 8u), 3.0f);
    EXPECT_EQ(avg.GetData("Phase2", 8u), -99.0f);
    avg.SetUsePhase(false);
    EXPECT_EQ(avg.GetData("Phase1", 7u), 4.0f) << "only the entry under the empty name";

    const std::string bytes = Bytes(avg);
    AVGLocalCenteringInfo read;
    ASSERT_TRUE(ReadInto(bytes, read));
    EXPECT_FALSE(read.GetUsePhase());
    // The cleared flag limits lookups, not what is written: the entries for Phase1 are in the
    // stream and can be found again once the flag is set.
    EXPECT_EQ(read.GetEntries().size(), 3u);
    read.SetUsePhase(true);
    EXPECT_EQ(read.GetData("Phase1", 8u), 3.0f);
    std::string older = bytes;
    // The index skips two leading bytes and the three letters of the tag to reach the version.
    older[2 + 3] = 1; // "LCI" version 1
    AVGLocalCenteringInfo refused;
    EXPECT_FALSE(ReadInto(older, refused));
}

TEST(LocalCenteringInfoTest, AveragesOverBatchesPerPhaseAndVariable)
{
    QuantitativeVariableInfo v(std::vector<std::string>{"V"}, 17u, VariableInfo::REGULAR_VARIABLE, "", -1, -1, -99.0f);
    QuantitativeVariableInfo w(std::vector<std::string>{"W"}, 18u, VariableInfo::REGULAR_VARIABLE, "", -1, -1, -99.0f);
    const std::vector<const VariableInfo*> vars{&v, &w};
    LocalCenteringInfo info;
    info.AddData("B1", "P1", "V", 2.0f);
    info.AddData("B2", "P1", "V", 4.0f);
    // Missing values do not enter the mean, so P1 and V give (2 + 4) / 2 = 3.
    info.AddData("B3", "P1", "V", -99.0f);
    info.AddData("B1", "P1", "W", -99.0f);
    info.AddData("B1", "P2", "W", -99.0f);
    auto avg = info.BuildDefLocalCenteringInfo(&vars);
    EXPECT_EQ(avg->GetData("P1", 17u), 3.0f);
    ASSERT_EQ(avg->GetEntries().count(AVGLocalCenteringInfo::Index("P1", 18u)), 1u)
        << "an all-missing group followed by others is entered as missing";
    EXPECT_EQ(avg->GetData("P1", 18u), -99.0f);
    EXPECT_EQ(avg->GetEntries().count(AVGLocalCenteringInfo::Index("P2", 18u)), 0u)
        << "an all-missing last group adds nothing";
    // The name \"Unknown\" is not in vars, so no id can be found for it, and the build throws
    // instead of dropping the entry.
    info.AddData("B1", "P3", "Unknown", 1.0f);
    try {
        info.BuildDefLocalCenteringInfo(&vars);
        FAIL() << "unknown variable accepted";
    } catch (const Exception& e) {
        EXPECT_NE(e.GetInvariantText().find("unknown variable"), std::string::npos);
    }
}

TEST(LocalCenteringInfoTest, SavedToAConfigurationSectionAndLoaded)
{
    LocalCenteringInfo info;
    info.AddData("B1", "P1", "V", 2.5f);
    info.AddData("B2", "", "W", -1.25f);
    info.SetInteger(4);
    TinyXML2Section doc;
    auto section = doc.CreateSubSection("Project");
    info.Save(section.get());
    LocalCenteringInfo loaded;
    // Loading must replace the content, so this entry has to be gone in the comparison below.
    loaded.AddData("old", "old", "old", 1.0f);
    loaded.Load(section.get());
    // Set by hand to match info, so the comparison does not depend on the section carrying this
    // number.
    loaded.SetInteger(4);
    EXPECT_TRUE(loaded == info);
    // A sub-section without one of its keys contributes nothing.
    auto root = section->CopyAndChangeSubSection("LocalCentering");
    // A third entry after the two saved ones, with a centre and a batch but no other key. The size
    // of 2 below shows it was skipped without stopping the load.
    auto extra = root->CreateSubSection("LCData", 3);
    extra->WriteFloat("Center", 9.0);
    extra->WriteKey("Batch", "B9");
    loaded.Load(section.get());
    EXPECT_EQ(loaded.GetEntries().size(), 2u);
    LocalCenteringInfo empty;
    TinyXML2Section bare;
    auto nothing = bare.CreateSubSection("Project");
    empty.AddData("x", "y", "z", 1.0f);
    // A section that holds no centring data empties the object rather than leaving the old entry
    // in place.
    empty.Load(nothing.get());
    EXPECT_TRUE(empty.GetEntries().empty());
}
} // namespace kr_test_LocalCenteringTest
