/*
 * Checks batch import settings against a TestProject's variable container, and the stored form of
 * the column-concatenation record against golden bytes. The settings tests add variables with
 * fixed identifiers and pass the container to the lookup and placing calls, so an identifier the
 * project lacks can be told from one it holds. The last test reads, rewrites, patches and damages
 * one stored record.
 */
#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "BatchRecordTestUtil.h"
#include "TestProject.h"
#include "nc/dataset/BatchImportSettings.h"
#include "nc/dataset/ColumnConcatenateInfo.h"
#include "nc/dataset/VariableInfo.h"

namespace
{
// The container takes over the new variable, so the returned reference holds only while the
// project keeps it. The name comes from the identifier: 5 gives "v5".
VariableInfo& AddVariable(TestProject& project, unsigned int id, int block)
{
    auto* p =
        project.mVariables.AddVariable(std::make_unique<QuantitativeVariableInfo>('v' + std::to_string(id), id, "", -1,
                                                                                  -1, VariableInfo::REGULAR_VARIABLE),
                                       nullptr);
    p->SetBlock(static_cast<VariableInfo::EVariableBlock>(block));
    return *p;
}
} // namespace

TEST(BatchImportSettings, DefaultsSourceVariablesAndCopies)
{
    BatchImportSettings s;
    EXPECT_EQ(s.meProjectType, BatchImportSettings::eRegularProject);
    EXPECT_EQ(s.miBatchSeries, -1);
    EXPECT_EQ(s.GetDefaultClassInfoVector(), nullptr);
    ClassInfoVector phases;
    phases.push_back(std::make_shared<ClassInfo>("A"));
    s.SetDefaultClassInfoVector(&phases);
    EXPECT_EQ(s.GetDefaultClassInfoVector(), nullptr) << "no phase series";
    // The list set above was kept all along: the getter only hides it while the phase series is
    // -1.
    s.miPhaseSeries = 3;
    ASSERT_NE(s.GetDefaultClassInfoVector(), nullptr);
    BatchImportSettings copy;
    copy = s;
    copy.GetDefaultClassInfoVector()->front()->SetName("changed");
    EXPECT_EQ(s.GetDefaultClassInfoVector()->front()->GetName(), "A");
    // The argument is the very list the settings hold, so dropping the old list before taking over
    // the new one would lose it.
    s.SetDefaultClassInfoVector(s.GetDefaultClassInfoVector());
    EXPECT_NE(s.GetDefaultClassInfoVector(), nullptr) << "setting the held list keeps it";
    s.Reset();
    EXPECT_EQ(s.miPhaseSeries, -1);
    // Looks at the member itself, because with the series back at -1 the getter would answer null
    // in either case.
    EXPECT_EQ(s.mpDefaultPhases, nullptr);

    auto project = TestProject::Make();
    AddVariable(*project, 5u, 0);
    // Each pair is target, then source: 9 leads to 5, which the project holds, 10 leads to 77,
    // which it does not, and 11 has no pair.
    s.mSourceVariables = {{9u, 5u}, {10u, 77u}};
    EXPECT_EQ(s.GetSourceVar(9u, project->mVariables), 5u);
    EXPECT_EQ(s.GetSourceVar(10u, project->mVariables), UNIQUEID_UNKNOWN) << "the source is gone";
    EXPECT_EQ(s.GetSourceVar(11u, project->mVariables), UNIQUEID_UNKNOWN);
}

TEST(BatchImportSettings, IncludeNewVarPlacesAGeneratedVariable)
{
    for (bool bOtherY : {false, true}) {
        auto project = TestProject::Make();
        if (bOtherY)
            AddVariable(*project, 20u, 1);
        VariableInfo& added = AddVariable(*project, 30u, 0);
        BatchImportSettings s;
        s.miPhaseSeries = 3;
        ClassInfoVector phases;
        for (const char* name : {"A", "B", "C"})
            phases.push_back(std::make_shared<ClassInfo>(name));
        // B already has a maturity variable, so it keeps 20 and excludes 30, while A and C take
        // 30.
        phases[1]->SetMaturityID(20u);
        s.SetDefaultClassInfoVector(&phases);
        s.IncludeNewVar(30u, project->mVariables);
        // Block 1 goes to the new variable only while no other variable is there; with variable 20
        // in it, the new one lands in block 3.
        EXPECT_EQ(added.GetBlock(), bOtherY ? 3 : 1);
        const ClassInfoVector& held = *s.GetDefaultClassInfoVector();
        EXPECT_EQ(held[0]->GetMaturityID(), 30u);
        EXPECT_EQ(held[2]->GetMaturityID(), 30u);
        EXPECT_EQ(held[1]->GetMaturityID(), 20u);
        EXPECT_FALSE(held[1]->IsIncluded(30u));
        EXPECT_TRUE(held[0]->IsIncluded(30u));

        // An identifier the container does not hold changes nothing: not the
        // phases (maturity variables, exclusions), not the blocks, not the
        // container's changed flag.
        const auto state = [&] {
            std::vector<std::tuple<unsigned int, bool, bool>> phases;
            for (const auto& pPhase : *s.GetDefaultClassInfoVector())
                phases.emplace_back(pPhase->GetMaturityID(), pPhase->IsIncluded(30u), pPhase->IsIncluded(999u));
            return phases;
        };
        const auto before = state();
        // Cleared here because the steps above may have set it; the check below must see the
        // second call alone.
        project->mVariables.SetIsDirty(false);
        s.IncludeNewVar(999u, project->mVariables);
        EXPECT_EQ(state(), before);
        EXPECT_EQ(added.GetBlock(), bOtherY ? 3 : 1);
        EXPECT_EQ(project->mVariables.GetVariableInfo(999u), nullptr);
        EXPECT_FALSE(project->mVariables.IsDirty());
    }
}

TEST(BatchImportSettings, ColumnConcatenateInfoEqualsTheStoredLayout)
{
    ColumnConcatenateInfo info;
    info.mColumns = NCIntegralVector<int, -99>{3, -99, 7};
    info.mstrText = "Temp+Press";
    const std::string golden = BatchRecords::Golden("cci_v2.bin");
    EXPECT_EQ(BatchRecords::Write(info), golden);
    ColumnConcatenateInfo read;
    ASSERT_TRUE(BatchRecords::Read(read, golden));
    EXPECT_EQ(read.mstrText, "Temp+Press");
    ASSERT_EQ(read.mColumns.Size(), 3);
    // Positions count from one, so 3 is the last of the three columns.
    EXPECT_EQ(read.mColumns[3], 7);
    EXPECT_EQ(BatchRecords::Write(read), golden);
    ColumnConcatenateInfo older;
    EXPECT_TRUE(BatchRecords::Read(older, BatchRecords::Golden("cci_v1_empty.bin")));
    std::string newer = golden;
    // The version byte sits behind a two-byte length and a three-letter tag, at index 5.
    newer[2 + 3] = 3;
    EXPECT_FALSE(BatchRecords::Read(older, newer));
    BatchRecords::DamageSweep(golden, [] { return std::make_unique<ColumnConcatenateInfo>(); });
}
