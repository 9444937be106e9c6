// Model titles, batch contribution legends, the variable matcher and the
// project queries of the utility class.
#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

#include "ProjectTestSupport.h"
#include "nc/dataset/FullCompoundDataset.h"
#include "nc/model/ModelInfo.h"
#include "nc/model/NCModelSignals.h"
#include "nc/results/ContributionPoint.h"
#include "nc/project/ProjectUtilities.h"
#include "nc/util/NCError.h"
#include "nc/workset/BlockSpec.h"
#include "nc/workset/ColumnTerm.h"
#include "nc/workset/ModelTerm.h"
#include "nc/workset/WSSpec.h"

using namespace ProjectTest;

namespace
{
void AddModel(NCProject& project, int iModel, std::uint16_t uType, const std::string& strDescription,
              std::vector<int> datasets = {1}, bool bBatchModel = false, int iClass = 0)
{
    ModelInfo info;
    info.miModelNumber = iModel;
    info.meModelType = uType;
    info.mstrName = iModel < 0 ? "CM" + std::to_string(-iModel) : 'M' + std::to_string(iModel);
    info.mstrDescription = strDescription;
    info.mDatasets = std::move(datasets);
    info.mbIsBatchModel = bBatchModel;
    info.miClassNumber = iClass;
    project.SaveModelInfo(&info, ModelChangeInfo::Silent);
    project.InitModels();
}

ContributionPoint Point(const char* szBatch, float fMaturity, const char* szPhase = "")
{
    return ContributionPoint{szBatch, szPhase, fMaturity};
}
} // namespace

TEST(ModelTitles, ShortAndLongProjectNamesTypesAndDescriptions)
{
    std::shared_ptr<MemoryStreamSource> source;
    auto project = NewMemoryProject(source, "/data/Reactor.usp");
    AddModel(*project, 3, 2, ""); // PLS
    AddModel(*project, 4, 2, "Pilot runs");
    AddModel(*project, -2, 0x101, ""); // a class mother: no type text
    const std::string pls = project->GetModelInfo(3)->GetModelType();
    ASSERT_FALSE(pls.empty());
    EXPECT_EQ(ProjectUtilities::GetModelTitle(*project, 3), "Reactor.M3 (" + pls + ")");
    EXPECT_EQ(ProjectUtilities::GetModelTitle2(*project, 3), "Reactor (M3, " + pls + ")");
    EXPECT_EQ(ProjectUtilities::GetModelTitle(*project, 4), "Reactor.M4 (" + pls + "), Pilot runs");
    EXPECT_EQ(ProjectUtilities::GetModelTitle2(*project, 4), "Reactor (M4, " + pls + "), Pilot runs");
    EXPECT_EQ(ProjectUtilities::GetModelTitle(*project, -2), "Reactor.CM2");
    EXPECT_EQ(ProjectUtilities::GetModelTitle2(*project, -2), "Reactor (CM2)");
    EXPECT_THROW(ProjectUtilities::GetModelTitle(*project, 9), NCError);

    // 40 bytes stay on one line, 41 move behind a line break.
    for (const std::size_t length : {40u, 41u}) {
        const std::string name(length, 'n');
        auto named = NewMemoryProject(source, "/data/" + name + ".usp");
        AddModel(*named, 3, 2, "");
        EXPECT_EQ(ProjectUtilities::GetModelTitle2(*named, 3),
                  length == 40 ? name + " (M3, " + pls + ")" : "M3, " + pls + "\n" + name);
    }

    // A batch evolution model of a phase is a BEM once the project has phases.
    AddModel(*project, 5, 2, "", {1}, true, 1);
    EXPECT_EQ(ProjectUtilities::GetModelTitle(*project, 5), "Reactor.M5 (" + pls + ")");
    project->GetObservations().SetRawBatchID(2);
    project->GetObservations().SetRawPhaseID(3);
    EXPECT_EQ(ProjectUtilities::GetModelTitle(*project, 5), "Reactor.M5 (BEM)");
    EXPECT_EQ(ProjectUtilities::GetModelTitle2(*project, 5), "Reactor (M5, BEM)");
}

TEST(ContributionLegends, PointsGroupsAndAverages)
{
    const auto P = [](std::initializer_list<ContributionPoint> points) {
        return std::vector<ContributionPoint>(points);
    };
    const auto fourOf = [](const char* a, const char* b) {
        return std::vector<ContributionPoint>{Point(a, 1), Point(a, 2), Point(b, 3), Point(b, 4)};
    };
    struct Case
    {
        std::vector<ContributionPoint> reference, compared;
        const char* legend;
    };
    const std::vector<Case> cases{
        {{}, P({Point("B7", 12.5f)}), "(B7:12.5)"},
        {P({Point("", 12.5f)}), P({Point("B7", 12.5f), Point("B7", 13)}), "({B7:12.5:13} - Avg:12.5)"},
        {fourOf("B1", "B2"), fourOf("B7", "B7"), "(B7:Group - Group 1)"},
        {fourOf("B1", "B2"), fourOf("B3", "B4"), "(Group 2 - Group 1)"},
        {P({Point("B2", 3)}), fourOf("B3", "B4"), "(Group - B2:3)"},
        {fourOf("", ""), P({Point("B2", 3)}), "(B2:3 - Avg:Group)"},
        {{}, {}, "()"},
        {{}, P({Point("B1", -99.0f)}), "(B1:--)"},
        // Phases name the point; another batch or phase starts a new label.
        {{},
         P({Point("B1", 0.2f, "P1"), Point("B1", 0.4f, "P1"), Point("B1", 0.5f, "P2")}),
         "({B1:P1:0.2:0.4; B1:P2:0.5})"},
        // Averages of any phase stay one group on the reference side.
        {P({Point("", 1, "P1"), Point("", 2, "P2"), Point("B3", 3)}), {}, "({Avg:P1:1:2; B3:3})"},
        {{}, P({Point("B1", 1234567.0f)}), "(B1:1.23457e+06)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ProjectUtilities::AddContributionBatchPoints(c.reference, c.compared), c.legend) << c.legend;
}

TEST(VariableMatcher, CountsSharedVariablesUpToTheWantedNumber)
{
    std::shared_ptr<MemoryStreamSource> source;
    auto project = NewMemoryProject(source);
    const auto a = AddDataSet(*project, 1, 3, 4, "A");
    const auto b = AddDataSet(*project, 2, 3, 2, "B");
    AddModel(*project, 1, 2, "", {1, 2});

    ProjectUtilities::VariableMatcher matcher(project);
    matcher.AddDataset(1);
    const std::size_t four = matcher.GetVariables().size();
    EXPECT_EQ(four, 4u);
    matcher.AddDataset(1); // the same dataset twice changes nothing
    EXPECT_EQ(matcher.GetVariables().size(), four);

    ProjectUtilities::VariableMatcher model(project);
    model.AddModel(1);
    EXPECT_EQ(model.GetVariables().size(), 6u);
    EXPECT_EQ(matcher.GetMatchingVariables(model.GetVariables(), 0), 4);
    EXPECT_EQ(matcher.GetMatchingVariables(model.GetVariables(), 2), 2); // stops at the wanted count
    EXPECT_TRUE(matcher.ModelHasMatchingVariables(1, 4));
    EXPECT_FALSE(matcher.DatasetHasMatchingVariables(2, 1)); // A and B share nothing
    EXPECT_TRUE(matcher.DatasetHasMatchingVariables(2, 0));  // nothing wanted: always true
    EXPECT_TRUE(ProjectUtilities::VariableMatcher::HaveMatchingVariables(project, 1, 1, 4));
    EXPECT_FALSE(ProjectUtilities::VariableMatcher::HaveMatchingVariables(project, 1, 1, 5));
    EXPECT_FALSE(ProjectUtilities::VariableMatcher::HaveMatchingVariables(project, 0, 1, 0));
    EXPECT_FALSE(ProjectUtilities::VariableMatcher::HaveMatchingVariables(nullptr, 1, 1, 0));

    NCIntegralVector<unsigned int, 0u> ids{7u, 8u, 9u};
    ProjectUtilities::VariableMatcher range(project);
    range.AddVariables(ids, 2, -1);
    EXPECT_EQ(range.GetVariables(), (std::unordered_set<unsigned int>{8u, 9u}));

    // Without the project the matcher adds nothing and answers false.
    ProjectUtilities::VariableMatcher orphan(project);
    project.reset();
    orphan.AddDataset(1);
    EXPECT_TRUE(orphan.GetVariables().empty());
    EXPECT_FALSE(orphan.DatasetHasMatchingVariables(1, 0));
    EXPECT_FALSE(orphan.ModelHasMatchingVariables(1, 0));
}

TEST(ProjectQueries, ClassesTermsAndFilteredDatasets)
{
    std::shared_ptr<MemoryStreamSource> source;
    auto project = NewMemoryProject(source);
    const auto ds = AddDataSet(*project, 1, 3, 2, "A");

    // Default classes of observations and class sets of variables.
    EXPECT_FALSE(ProjectUtilities::HasDefaultClasses(ds->GetObservationInfoVector()));
    const_cast<ObservationInfo*>(ds->GetObservationInfo(3))->SetObsInteger(2);
    EXPECT_TRUE(ProjectUtilities::HasDefaultClasses(ds->GetObservationInfoVector()));
    const auto ids = ds->GetVarIDs();
    EXPECT_FALSE(ProjectUtilities::HasVarClasses(*project, ids));
    const_cast<VariableInfo*>(project->GetVariables().GetVariableInfo(ids[2]))->SetClasses({4});
    EXPECT_TRUE(ProjectUtilities::HasVarClasses(*project, ids));

    // The classes of a model's observations: distinct, ascending, without
    // 0; a class that only a term serves is none of them. A model without
    // observation classes gives null, one whose observations all have
    // class 0 an empty list. The descriptors are those of a workset of
    // twelve rows over dataset 2 whose second X term serves class 3 alone:
    // rows 1-6 in class 1 and 7-12 in class 2; the same moved to dataset 3,
    // whose rows had none of these classes; no classes.
    const auto twelve = AddDataSet(*project, 2, 12, 2, "B", "t");
    const auto pContainer = std::make_shared<FullCompoundDataset>(project, std::vector<int>{2}, std::set<int>{});
    AddDataSet(*project, 3, 3, 2, "C", "u");
    const auto Store = [&](int iModel, const std::vector<int>& rowClasses, bool bMoved = false) {
        auto pWorkset = WorksetSpec::Create(pContainer, &project->GetProjectOptions());
        const NCVariables* pVars = &std::as_const(*project).GetVariables();
        for (int c = 1; c <= 2; ++c) {
            const NCUIntVector m{twelve->GetVarIDs()[c]};
            auto* pTerm = new ModelTerm(&m, TermLagInfoVector{}, pVars);
            if (c == 2) {
                const std::set<std::int32_t> three{3};
                pTerm->SetClasses(&three);
            }
            pWorkset->GetXBlock().AddModelTerm(pTerm);
        }
        pWorkset->SetObservations(nullptr);
        if (!rowClasses.empty()) {
            NCIntVector classes(12);
            for (int r = 1; r <= 12; ++r)
                classes(r) = rowClasses[static_cast<std::size_t>(r - 1)];
            pWorkset->SetClasses(&classes);
        }
        if (bMoved) {
            // Over dataset 3, whose rows had no class: every row has class 0.
            pWorkset->UpdateDataConteinerWithoutReset(
                std::make_shared<FullCompoundDataset>(project, std::vector<int>{3}, std::set<int>{}));
        }
        pWorkset->SetModelNumber(iModel);
        ModelInfo info(pWorkset, nullptr, nullptr, "", "", 0x401u, false);
        project->SaveModelInfo(&info, ModelChangeInfo::Silent);
        project->InitModels();
        return project->GetModelInfo(iModel);
    };
    const std::vector<int> sixAndSix{1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2};
    const auto pTwoClasses = Store(1, sixAndSix);
    ASSERT_TRUE(pTwoClasses);
    ASSERT_EQ(std::vector<int>(pTwoClasses->mClassNumbers.begin(), pTwoClasses->mClassNumbers.end()),
              (std::vector<int>{1, 2, 3}));
    const auto pOfTwo = ProjectUtilities::GetClasses(*project, 1);
    ASSERT_TRUE(pOfTwo);
    EXPECT_EQ(*pOfTwo, (std::vector<int>{1, 2}));
    const auto pMoved = Store(2, sixAndSix, true);
    ASSERT_TRUE(pMoved);
    ASSERT_EQ(std::vector<int>(pMoved->mObservationClasses.begin(), pMoved->mObservationClasses.end()),
              std::vector<int>(3, 0));
    const auto pOfNone = ProjectUtilities::GetClasses(*project, 2);
    ASSERT_TRUE(pOfNone);
    EXPECT_EQ(*pOfNone, std::vector<int>{});
    ASSERT_TRUE(Store(3, {}));
    EXPECT_EQ(ProjectUtilities::GetClasses(*project, 3), nullptr);
    EXPECT_THROW(ProjectUtilities::GetClasses(*project, 8), NCError);

    // The first mother of every term: a product term gives its first
    // variable, a term without mothers 0.
    ColumnTerms terms;
    terms.AppendTerm(ColumnTerm(NCUIntVector{ids[2], ids[1]}, TermLagInfoVector{}, nullptr));
    terms.AppendTerm(ColumnTerm(NCUIntVector{ids[1]}, TermLagInfoVector{}, nullptr));
    NCIntegralVector<unsigned int, 0u> first{9u, 9u, 9u, 9u};
    EXPECT_EQ(ProjectUtilities::FromColumnTermsToUintVector(&terms, first), 2);
    EXPECT_EQ(std::vector<unsigned int>(first.begin(), first.end()), (std::vector<unsigned int>{ids[2], ids[1]}));
    EXPECT_EQ(ProjectUtilities::FromColumnTermsToUintVector(nullptr, first), 0);
    EXPECT_EQ(first.Size(), 0);

    // Plain datasets: no OSC filter, not made for one model.
    EXPECT_EQ(ProjectUtilities::GetFirstOSCDataset(*project), -1);
    EXPECT_FALSE(ProjectUtilities::IsOSCProject(*project));
    EXPECT_FALSE(ProjectUtilities::IsModelSpecificDataset(*project)(1));
    EXPECT_FALSE(ProjectUtilities::IsModelSpecificDataset(*project)(5));
}
