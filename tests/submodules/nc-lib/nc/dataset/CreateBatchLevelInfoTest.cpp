#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <vector>

#include "BatchRecordTestUtil.h"
#include "TestProject.h"
#include "dvstream/GenericStreamFuncs.h"
#include "nc/dataset/CreateBatchLevelInfo.h"
#include "nc/dataset/dataset.h"
#include "nc/util/NCError.h"

namespace
{
BatchLevelComponent Component(BatchLevelComponent::EType eType, int mask = -2, unsigned int var = UNIQUEID_UNKNOWN,
                              int component = -2)
{
    BatchLevelComponent c;
    c.meType = eType;
    c.miSummaryType = mask;
    c.mnVariableID = var;
    c.miComponent = component;
    return c;
}

template <class T>
std::string Light(const T& record)
{
    std::ostringstream os;
    EXPECT_TRUE(WriteToStream(record, os));
    return os.str();
}

template <class T>
bool ReadLight(T& record, const std::string& bytes)
{
    std::istringstream is(bytes);
    return ReadFromStream(record, is, false);
}

// The stored values of a recipe in order: per component its kind, mask,
// variable and component number with their byte sizes, then the flag.
struct Field
{
    std::uint64_t value;
    int bytes;
};

std::vector<Field> Fields(const CreateBatchLevelInfo& recipe)
{
    std::vector<Field> fields;
    for (const auto& c : recipe.mvComponents) {
        fields.push_back({static_cast<std::uint16_t>(c.meType), 2});
        fields.push_back({static_cast<std::uint32_t>(c.miSummaryType), 4});
        fields.push_back({c.mnVariableID, 4});
        fields.push_back({static_cast<std::uint32_t>(c.miComponent), 4});
    }
    fields.push_back({recipe.mbUseAverageBatch ? 1u : 0u, 0});
    return fields;
}

// True when the values read are the stored ones, or differ in one value only:
// an integer by the changed byte (mask at one byte position), or the flag.
bool ReadsTheStoredValues(const std::vector<Field>& stored, const std::vector<Field>& read, unsigned char mask)
{
    if (stored.size() != read.size())
        return false;
    int differing = 0;
    for (size_t k = 0; k < stored.size(); ++k) {
        const std::uint64_t diff = stored[k].value ^ read[k].value;
        if (diff == 0)
            continue;
        ++differing;
        bool bOneByte = stored[k].bytes == 0; // a flag has two values
        for (int b = 0; b < stored[k].bytes; ++b)
            bOneByte = bOneByte || diff == (std::uint64_t{mask} << (8 * b));
        if (!bOneByte)
            return false;
    }
    return differing <= 1;
}

// A dataset of a project with the variables Temp (101) and Press (102).
std::shared_ptr<NCDataSet> Named(const std::shared_ptr<TestProject>& project)
{
    NCIntegralVector<unsigned int, 0u> ids{101u, 102u};
    for (auto [id, name] : {std::pair{101u, "Temp"}, std::pair{102u, "Press"}})
        project->mVariables.AddVariable(
            std::make_unique<QuantitativeVariableInfo>(name, id, "", -1, -1, VariableInfo::REGULAR_VARIABLE), nullptr);
    ObservationInfoVector rows = project->AddNumberedObservations(1);
    NCDataMatrix<float> values(1, 2, 0.0f);
    return NCDataSet::Create(project, "BL", 1, &values, std::move(rows), &ids, {1}, {1}, nullptr);
}
} // namespace

TEST(CreateBatchLevelInfo, LogTexts)
{
    auto project = TestProject::Make();
    const auto ds = Named(project);
    using C = BatchLevelComponent;
    struct Case
    {
        std::vector<BatchLevelComponent> components;
        bool average;
        std::string log;
    };
    const std::vector<Case> cases = {
        {{Component(C::DURATION), Component(C::SCORES, -2, UNIQUEID_UNKNOWN, 1),
          Component(C::SCORES, -2, UNIQUEID_UNKNOWN, 2), Component(C::RAWDATA, -2, 101u),
          Component(C::SUMMARY, 5, 101u), Component(C::SUMMARY, 2, 102u)},
         true,
         "* Duration\nScores (components 1 and 2)\nRaw data: variable Temp\nSummary (min and mean): \nvariable Temp "
         "and "
         "Press\nAverage batch was used for missing phases\n"},
        {{}, true, "Average batch was used for missing phases\n"},
        {{}, false, "Average batch was NOT used for missing phases\n"},
        {{Component(C::END_POINT), Component(C::SCORES, -2, UNIQUEID_UNKNOWN, 3), Component(C::DURATION)},
         true,
         "* End point\n* Duration\nScores (components 3)\nAverage batch was used for missing phases\n"},
        {{Component(C::SCORES, -2, UNIQUEID_UNKNOWN, 1), Component(C::SCORES, -2, UNIQUEID_UNKNOWN, 2),
          Component(C::SCORES, -2, UNIQUEID_UNKNOWN, 3)},
         true,
         "Scores (components 1, 2 and 3)\nAverage batch was used for missing phases\n"},
        {{Component(C::SUMMARY, 255, 101u)},
         true,
         "Summary (all summary types): \nvariable Temp\nAverage batch was used for missing phases\n"},
        {{Component(C::SUMMARY, 0, 101u), Component(C::SUMMARY, 257, 102u)},
         true,
         "Summary (min): \nvariable Temp and Press\nAverage batch was used for missing phases\n"},
        {{Component(C::SUMMARY, 1, 101u), Component(C::SUMMARY, 2, 102u)},
         true,
         "Summary (min): \nvariable Temp and Press\nAverage batch was used for missing phases\n"},
        {{Component(C::SUMMARY, 0, 101u)}, true, "Average batch was used for missing phases\n"},
        // A negative stored mask shows the bits of its low byte (0x02 here).
        {{Component(C::SUMMARY, -254, 101u)},
         true,
         "Summary (max): \nvariable Temp\nAverage batch was used for missing phases\n"},
        // Variables the project no longer has are shown by their numbers.
        {{Component(C::RAWDATA, -2, 999u), Component(C::SUMMARY, 1, 101u), Component(C::SUMMARY, 1, 998u)},
         true,
         "Raw data: variable 999\nSummary (min): \nvariable Temp and 998\nAverage batch was used for missing "
         "phases\n"},
    };
    for (size_t k = 0; k < cases.size(); ++k) {
        CreateBatchLevelInfo recipe;
        recipe.mvComponents = cases[k].components;
        recipe.mbUseAverageBatch = cases[k].average;
        EXPECT_EQ(recipe.GetLog(ds), cases[k].log) << "case " << k;
    }
}

TEST(CreateBatchLevelInfo, ComponentsFromVariablesOrderAndRepair)
{
    using C = BatchLevelComponent;
    struct Case
    {
        VariableInfo::EVariableType type;
        C::EType kind;
        int mask;
    };
    for (const Case& c : std::vector<Case>{{VariableInfo::BATCH_DURATION, C::DURATION, -2},
                                           {VariableInfo::BATCH_END_POINT, C::END_POINT, -2},
                                           {VariableInfo::SUMMARY_MIN, C::SUMMARY, 1},
                                           {VariableInfo::SUMMARY_SLOPE, C::SUMMARY, 128},
                                           {VariableInfo::REGULAR_VARIABLE, C::NOT_DEFINED, -2},
                                           {VariableInfo::DYNAMIC_LAG, C::NOT_DEFINED, -2}}) {
        QuantitativeVariableInfo info("x", 5u, "", -1, 4, c.type);
        const C component(info);
        EXPECT_EQ(component.meType, c.kind) << c.type;
        EXPECT_EQ(component.miSummaryType, c.mask) << c.type;
    }
    QuantitativeVariableInfo scores("t", 6u, "", -1, 4, VariableInfo::OBSERVATION_LEVEL_SCORES);
    EXPECT_EQ(C(scores).GetComponent(), 4);
    QuantitativeVariableInfo phaseVar("p", 7u, "", -1, 4, VariableInfo::PHASE_VARIABLE);
    EXPECT_THROW(C{phaseVar}, NCError) << "a type above 21";

    EXPECT_TRUE(Component(C::RAWDATA, -2, 50u) < Component(C::SUMMARY, 1, 1u));
    EXPECT_TRUE(Component(C::SUMMARY, 1, 9u) < Component(C::SUMMARY, 2, 1u));
    EXPECT_FALSE(Component(C::SUMMARY, 2, 1u) < Component(C::SUMMARY, 1, 9u));
    std::set<C> unique{Component(C::SUMMARY, 1, 9u), Component(C::SUMMARY, 1, 9u), Component(C::DURATION)};
    EXPECT_EQ(unique.size(), 2u);

    EXPECT_TRUE(Component(C::SCORES, -2, UNIQUEID_UNKNOWN, -1).NeedsFixingOfOldVersion());
    EXPECT_FALSE(Component(C::SCORES, -2, UNIQUEID_UNKNOWN, 2).NeedsFixingOfOldVersion());
    EXPECT_FALSE(Component(C::DURATION).NeedsFixingOfOldVersion());
    EXPECT_TRUE(Component(C::RAWDATA).NeedsFixingOfOldVersion());
    EXPECT_FALSE(Component(C::RAWDATA, -2, 3u).NeedsFixingOfOldVersion());

    EXPECT_EQ(CreateBatchLevelUtilities::CountSummaryTypes(-2), 0);
    EXPECT_EQ(CreateBatchLevelUtilities::CountSummaryTypes(255), 8);
    EXPECT_EQ(CreateBatchLevelUtilities::CountSummaryTypes(128), 1);
    EXPECT_EQ(CreateBatchLevelUtilities::CountSummaryTypes(256), 0);

    CreateBatchLevelInfo recipe;
    EXPECT_EQ(recipe.Find(C::SCORES), nullptr);
    EXPECT_FALSE(recipe.HasScores());
    recipe.mvComponents = {Component(C::DURATION), Component(C::SCORES, -2, UNIQUEID_UNKNOWN, 2),
                           Component(C::SCORES, -2, UNIQUEID_UNKNOWN, 5)};
    ASSERT_NE(recipe.Find(C::SCORES), nullptr);
    EXPECT_EQ(recipe.Find(C::SCORES)->GetComponent(), 2);
    EXPECT_TRUE(recipe.HasScores());
}

TEST(CreateBatchLevelInfo, StreamsEqualTheStoredLayouts)
{
    using C = BatchLevelComponent;
    CreateBatchLevelInfo recipe;
    recipe.mvComponents = {Component(C::DURATION), Component(C::SCORES, -2, UNIQUEID_UNKNOWN, 3),
                           Component(C::SUMMARY, 5, 4711u)};
    recipe.mbUseAverageBatch = false;
    const std::string golden = BatchRecords::Golden("cbli_recipe.bin");
    EXPECT_EQ(Light(recipe), golden);
    CreateBatchLevelInfo read;
    ASSERT_TRUE(ReadLight(read, golden));
    EXPECT_TRUE(read == recipe);
    EXPECT_EQ(Light(read), golden);

    CreateBatchLevelInfo older;
    ASSERT_TRUE(ReadLight(older, BatchRecords::Golden("cbli_v1_components.bin")));
    EXPECT_TRUE(older.mbUseAverageBatch) << "no flag: the average batch was used";
    ASSERT_EQ(older.mvComponents.size(), 2u);
    EXPECT_EQ(older.mvComponents[0].meType, C::RAWDATA);
    EXPECT_EQ(older.mvComponents[0].GetVariableID(), UNIQUEID_UNKNOWN);
    EXPECT_EQ(older.mvComponents[0].GetComponent(), -2);
    EXPECT_TRUE(older.mvComponents[0].NeedsFixingOfOldVersion());
    EXPECT_EQ(older.mvComponents[1].GetComponent(), -1);
    EXPECT_TRUE(older.mvComponents[1].NeedsFixingOfOldVersion());

    // the other older kinds: extra variables lose their component as raw data
    // do, a summary and an end point keep theirs, and the mask is read
    CreateBatchLevelInfo kinds;
    ASSERT_TRUE(ReadLight(kinds, BatchRecords::Golden("cbli_v1_kinds.bin")));
    EXPECT_TRUE(kinds.mbUseAverageBatch);
    ASSERT_EQ(kinds.mvComponents.size(), 3u);
    struct Expected
    {
        C::EType type;
        int mask;
        int component;
        bool fix;
    };
    const Expected expected[] = {
        {C::EXTRA_VARIABLES, -2, -2, true}, {C::SUMMARY, 6, 3, true}, {C::END_POINT, -2, 9, false}};
    for (size_t k = 0; k < 3; ++k) {
        const C& c = kinds.mvComponents[k];
        EXPECT_EQ(c.meType, expected[k].type) << k;
        EXPECT_EQ(c.miSummaryType, expected[k].mask) << k;
        EXPECT_EQ(c.GetComponent(), expected[k].component) << k;
        EXPECT_EQ(c.GetVariableID(), UNIQUEID_UNKNOWN) << k;
        EXPECT_EQ(c.NeedsFixingOfOldVersion(), expected[k].fix) << k;
    }

    // a component of version 3 is refused
    std::string v3 = Light(Component(C::DURATION));
    v3[2 + 3] = 3;
    C refused;
    EXPECT_FALSE(ReadLight(refused, v3));

    // a recipe read into a filled one is refused without reading
    std::istringstream is(golden.substr(2 + 4 + 2));
    CreateBatchLevelInfo filled = recipe;
    EXPECT_THROW(filled.ReLoad(is), NCInternalError);

    // the damage sweep: a changed byte is refused, or the recipe reads with
    // the stored values, or with one stored value that holds the changed byte
    const std::vector<Field> stored = Fields(recipe);
    for (size_t i = 0; i < golden.size(); ++i) {
        for (unsigned char mask : {0x5Au, 0xFFu}) {
            std::string damaged = golden;
            damaged[i] = static_cast<char>(damaged[i] ^ static_cast<char>(mask));
            CreateBatchLevelInfo target;
            bool bRead = false;
            try {
                bRead = ReadLight(target, damaged);
            } catch (const Exception&) {
            }
            if (bRead) {
                EXPECT_TRUE(ReadsTheStoredValues(stored, Fields(target), mask))
                    << "byte " << i << " mask " << int(mask);
            }
        }
    }
    for (size_t cut = 0; cut < golden.size(); ++cut) {
        CreateBatchLevelInfo target;
        try {
            EXPECT_FALSE(ReadLight(target, golden.substr(0, cut))) << cut;
        } catch (const Exception&) {
        }
    }
}

TEST(CreateBatchLevelInfo, EmptyFlagItemReadsWithTheAverageBatch)
{
    using C = BatchLevelComponent;
    CreateBatchLevelInfo read;
    read.mbUseAverageBatch = false;
    ASSERT_TRUE(ReadLight(read, BatchRecords::Golden("cbli_empty_flag.bin")))
        << "a flag item without a byte leaves the recipe readable";
    EXPECT_TRUE(read.mbUseAverageBatch);
    ASSERT_EQ(read.mvComponents.size(), 2u);
    EXPECT_TRUE(read.mvComponents[0] == Component(C::SCORES, -2, UNIQUEID_UNKNOWN, 2));
    EXPECT_TRUE(read.mvComponents[1] == Component(C::RAWDATA, -2, 101u));
    EXPECT_TRUE(read.HasScores());
}
