// Exclusion rules applied while loading, and their place in the stored pipe.
#include <gtest/gtest.h>

#include <sstream>

#include "dvstream/GenericStreamFuncs.h"
#include "dvstream/StreamDirectory.h"
#include "nc/workset/BlockData.h"
#include "nc/workset/ExcludeValuesContainer.h"
#include "nc/workset/PSData.h"
#include "nc/util/NCError.h"
#include "nc/workset/PSPipe.h"
#include "PipeTestUtil.h"

namespace kr_test_QuickInfoTrimmingTest
{

using namespace PipeTest;

namespace
{
struct TrimmingFixture : ::testing::Test
{
    std::shared_ptr<TestProject> project = TestProject::Make();
    ObservationInfoVector rows;

    void SetUp() override
    {
        project->AddNumberedVariables(2);
        rows = project->AddNumberedObservations(5);
    }

    // Excludes the observations from..to (by number).
    static ExcludeStruct ExcludeRows(int k, float from, float to)
    {
        const ColumnTerm term = Term(k);
        return ExcludeStruct(&term, to, from, 100.0f, 0.0f, -99.0f, -99.0f, ExcludeStruct::ObsNumber,
                             ExcludeStruct::ObsNumber, ExcludeStruct::Exclude, ExcludeStruct::Exclude, nullptr, 0, -1,
                             -1, {});
    }
    // Values above the limit become the given kind (last good value, missing).
    static ExcludeStruct Above(int k, float limit, ExcludeStruct::Type eNew, const NCIntVector* pObservations = nullptr)
    {
        const ColumnTerm term = Term(k);
        return ExcludeStruct(&term, limit, -99.0f, 100.0f, 0.0f, -99.0f, -99.0f, ExcludeStruct::Value,
                             ExcludeStruct::Value, eNew, ExcludeStruct::DoNothing, pObservations, 0, -1, -1, {});
    }
    static NCIntVector Ints(std::vector<int> v)
    {
        NCIntVector out(static_cast<int>(v.size()));
        for (size_t i = 0; i < v.size(); ++i)
            out(static_cast<int>(i + 1)) = v[i];
        return out;
    }
};
} // namespace

TEST_F(TrimmingFixture, ExcludedRowsBecomeMissingAndStay)
{
    VariableExcludeStructVecMap rules;
    rules[101].push_back(ExcludeRows(1, 3, 3));
    rules[101].push_back(ExcludeRows(1, 5, 5));
    BlockData data = Block({{1, 2}, {3, 4}, {5, 6}, {7, 8}, {-99, -99}}, {Term(1), Term(2)});
    ApplyQuickInfoTrimming(&rules, &data.mColumnTerms, nullptr, data, nullptr, Ints({1}), rows,
                           project->GetObservations());
    EXPECT_EQ(data.mMatrix.SizeRows(), 5);
    EXPECT_EQ(data.mMatrix[3][1], -99.0f);
    EXPECT_EQ(data.mMatrix[3][2], -99.0f);
    EXPECT_EQ(data.mMatrix[4][2], 8.0f);
    EXPECT_EQ(data.mMatrix.GetNumMisVal(), 4);

    // Rules of variables the block does not hold change nothing.
    VariableExcludeStructVecMap other;
    other[109].push_back(ExcludeRows(9, 1, 5));
    BlockData untouched = Block({{1, 2}}, {Term(1), Term(2)});
    ApplyQuickInfoTrimming(&other, &untouched.mColumnTerms, nullptr, untouched, nullptr, Ints({1}), rows,
                           project->GetObservations());
    EXPECT_EQ(untouched.mMatrix.GetNumMisVal(), 0);
}

TEST_F(TrimmingFixture, LastGoodValueNeverCrossesAPhaseRun)
{
    VariableExcludeStructVecMap rules;
    rules[101].push_back(Above(1, 10.0f, ExcludeStruct::LastGood));
    BlockData data = Block({{1}, {20}, {30}, {4}, {50}}, {Term(1)});
    // Runs begin at rows 1 and 3: row 3 has no last good value of its own run.
    ApplyQuickInfoTrimming(&rules, &data.mColumnTerms, nullptr, data, nullptr, Ints({1, 3}), rows,
                           project->GetObservations());
    EXPECT_EQ(Column(data.mMatrix, 1), (std::vector<float>{1, 1, -99, 4, 4}));
}

TEST_F(TrimmingFixture, PredictingLooksBackIntoTheHistoryOncePerTerm)
{
    // Above 10 takes the last good value; below 0 excludes the observation.
    const ColumnTerm term = Term(1);
    const ExcludeStruct rule(&term, 10.0f, 0.0f, 100.0f, 0.0f, -99.0f, -99.0f, ExcludeStruct::Value,
                             ExcludeStruct::Value, ExcludeStruct::LastGood, ExcludeStruct::Exclude, nullptr, 0, -1, -1,
                             {});
    VariableExcludeStructVecMap rules;
    rules[101].push_back(rule);
    const NCDataMatrix<float> values = Matrix({{50, 1}, {3, 1}, {60, 1}});
    const ObservationInfoVector three(std::vector<const ObservationInfo*>{rows[1], rows[2], rows[3]});
    struct Case
    {
        const char* name;
        std::vector<std::vector<float>> history; // oldest first
        std::vector<float> expected;
        int nReads;
    };
    const std::vector<Case> cases{
        // The newest history value (70) is above the limit, the one before is kept.
        {"newest rejected", {{4, 0}, {70, 0}}, {4, 3, 3}, 2},
        // Nothing good: the walk stops after 100 steps back.
        {"nothing good", {{70, 0}}, {-99, 3, 3}, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MatrixPrediction data(*project, values, IDs(2), three);
        data.mHistory = Matrix(c.history);
        // Two terms of the same variable (the second lagged) each consult the history.
        BlockData block = Block({{50, 50}, {3, 3}, {60, 60}}, {Term(1), Term(1, 1.0)});
        ApplyQuickInfoTrimming(&rules, &block.mColumnTerms, nullptr, block, &data, Ints({1}), three,
                               project->GetObservations());
        EXPECT_EQ(Column(block.mMatrix, 1), c.expected);
        EXPECT_EQ(Column(block.mMatrix, 2), c.expected);
        EXPECT_EQ(data.mnLaggedReads, 2 * c.nReads);
    }

    // Only a replacing rule looks back: a history value the rule would
    // exclude breaks the system's own invariant.
    {
        MatrixPrediction data(*project, values, IDs(2), three);
        data.mHistory = Matrix({{6, 0}, {-5, 0}});
        BlockData block = Block({{50}, {3}, {60}}, {Term(1)});
        EXPECT_THROW(ApplyQuickInfoTrimming(&rules, &block.mColumnTerms, nullptr, block, &data, Ints({1}), three,
                                            project->GetObservations()),
                     NCInternalError);
    }

    // The history of prediction data that lack the rule's variable: the
    // system's own invariant is broken, and the condition says which.
    {
        NCUIntVector onlySecond(1);
        onlySecond(1) = 102;
        MatrixPrediction data(*project, Matrix({{1}, {1}, {1}}), onlySecond, three);
        data.mHistory = Matrix({{4}});
        BlockData block = Block({{50}, {3}, {60}}, {Term(1)});
        try {
            ApplyQuickInfoTrimming(&rules, &block.mColumnTerms, nullptr, block, &data, Ints({1}), three,
                                   project->GetObservations());
            ADD_FAILURE() << "no internal error";
        } catch (const NCInternalError& e) {
            EXPECT_NE(e.Why(std::locale::classic()).find("!\"The ID should have been in the map\""), std::string::npos)
                << e.Why(std::locale::classic());
        }
    }

    // Within one term the history is consulted once: the second row without
    // a last good value takes none from it.
    MatrixPrediction data(*project, values, IDs(2), three);
    data.mHistory = Matrix({{70, 0}});
    BlockData block = Block({{50}, {60}, {3}}, {Term(1)});
    ApplyQuickInfoTrimming(&rules, &block.mColumnTerms, nullptr, block, &data, Ints({1}), three,
                           project->GetObservations());
    EXPECT_EQ(Column(block.mMatrix, 1), (std::vector<float>{-99, -99, 3}));
    EXPECT_EQ(data.mnLaggedReads, 100);
}

TEST_F(TrimmingFixture, FittingWithASelectionRenumbersTheRulesObservations)
{
    // Rule on data rows 1 and 2; the block holds data rows 2, 3, 4.
    const NCIntVector listed = Ints({1, 2});
    VariableExcludeStructVecMap rules;
    rules[101].push_back(Above(1, 10.0f, ExcludeStruct::Missing, &listed));
    const NCIntVector selection = Ints({2, 3, 4});
    BlockData data = Block({{20}, {20}, {20}}, {Term(1)});
    ApplyQuickInfoTrimming(&rules, &data.mColumnTerms, &selection, data, nullptr, Ints({1}), rows,
                           project->GetObservations());
    EXPECT_EQ(Column(data.mMatrix, 1), (std::vector<float>{-99, 20, 20}));
}

TEST_F(TrimmingFixture, PipeLoadsWithRulesAndStoresThem)
{
    auto pX = std::make_unique<BlockPipe>(*project);
    pX->SetPipeFront(std::make_unique<PipeFront>(Terms({Term(1), Term(2)})));
    auto rules = std::make_shared<VariableExcludeStructVecMap>();
    (*rules)[101].push_back(ExcludeRows(1, 2, 2));
    (*rules)[102].push_back(Above(2, 10.0f, ExcludeStruct::Missing));
    (*rules)[102].push_back(ExcludeRows(2, 5, 5));
    const auto pipe = PSPipe::Create(*project, std::move(pX), nullptr, 1, 0, rules);
    MatrixPrediction data(*project, Matrix({{1, 2}, {3, 4}, {5, 60}, {7, 8}, {9, 10}}), IDs(2), rows);
    const auto pWith = pipe->Load(data, 0.5f, true, false, 1);
    ASSERT_TRUE(pWith);
    EXPECT_EQ(Column(pWith->GetXBlock()->mMatrix, 1), (std::vector<float>{1, -99, 5, 7, -99}));
    EXPECT_EQ(Column(pWith->GetXBlock()->mMatrix, 2), (std::vector<float>{2, -99, -99, 8, -99}));
    const auto pWithout = pipe->Load(data, 0.5f, false, false, 1);
    EXPECT_EQ(pWithout->GetXBlock()->mMatrix.GetNumMisVal(), 0);

    const std::string bytes = Bytes(*pipe);
    const auto read = PSPipe::Create(*project);
    std::stringstream in(bytes);
    in >> *read;
    ASSERT_TRUE(in.good());
    ASSERT_TRUE(read->GetExclusions());
    EXPECT_EQ(*read->GetExclusions(), *rules);
    EXPECT_EQ(Bytes(*read), bytes);
}

TEST_F(TrimmingFixture, OlderPipesHoldOneRulePerVariable)
{
    // A pipe record with the older limits map in item 4 and no item 5.
    VariableToLimitsMap limits;
    limits.emplace(101u, Above(1, 10.0f, ExcludeStruct::Missing));
    limits.emplace(102u, Above(2, 5.0f, ExcludeStruct::Missing));
    std::stringstream ss;
    UStreamLight::WriteMagicStringAndVersionNumber(ss, 2, "PSPipe");
    UStreamBase root;
    ss << root;
    {
        OutputStreamDirectory dir(ss, 7);
        WriteToStreamDir(false, dir, 2);
        WriteToStreamDir(std::int32_t{0}, dir, 3);
        WriteToStreamDir(limits, dir, 4);
        dir.Close();
    }
    PSPipe read(*project);
    ss >> read;
    ASSERT_TRUE(ss.good());
    ASSERT_TRUE(read.GetExclusions());
    EXPECT_EQ(read.GetExclusions()->size(), 2u);
    EXPECT_EQ(read.GetExclusions()->at(102).size(), 1u);
    EXPECT_EQ(read.GetExclusions()->at(102)[0], limits.at(102));
}
} // namespace kr_test_QuickInfoTrimmingTest
