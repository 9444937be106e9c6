// Which models suit score-space what-if and the inverse solver, over R's
// linnerud (Chins, Situps, Jumps; Weight, Waist, Pulse) with a generated
// variable Gen (a formula of Chins) and a qualitative Grade: each refusal
// and warning with its text byte for byte, in the order of the checks, and
// the score-space dataset of a model with a constructed term.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../../../ThrownError.h"
#include "WhatIfProject.h"
#include "nc/analyses/Solver.h"
#include "nc/analyses/WhatIfDataSource.h"
#include "nc/analyses/WhatIfPredsetManipulator.h"
#include "nc/analyses/WhatIfSettings.h"
#include "nc/dataset/VariableInfo.h"
#include "nc/dataset/Variables.h"
#include "nc/workset/ModelTerm.h"
#include "utl/Exception.h"

using ProjectTest::CsvTable;
using WS = WhatIfSettings;
using WhatIfTest::WhatIfProject;

namespace
{
// Columns of dataset 1: Chins 1, Situps 2, Jumps 3, Weight 4, Waist 5,
// Pulse 6, Gen 7, WW 8 (Weight + 3 Waist + Chins). Dataset 2: the exercises of
// its own and Grade (settings a, b).
struct LinnerudChecks : ::testing::Test
{
    LinnerudChecks() : mTable(WhatIfTest::CapiFile("linnerud.csv"))
    {
        CsvTable table = mTable;
        table.mNames.push_back("Gen");
        table.mNames.push_back("WW");
        for (auto& row : table.mRows) {
            const float fChins = row[0], fWeight = row[3], fWaist = row[4];
            row.push_back(2.0f * fChins);
            row.push_back(fWeight + 3.0f * fWaist + fChins);
        }
        mSet = mProject.AddDataSet(1, "linnerud", table, 20);
        auto* pGen = dynamic_cast<VariableInfo*>(Project().GetVariables().GetInfo(VarID(7)));
        if (pGen)
            pGen->SetSecondText("2*Chins");

        NCProject& project = Project();
        const NCIntegralVector<unsigned int, 0u> exercises =
            ProjectTest::AddQuantitativeVariables(project, {"Chins2", "Situps2", "Jumps2"});
        const unsigned int uGrade = project.GenerateUniqueID();
        project.GetVariables().AddVariable(std::make_unique<QualitativeVariableInfo>(
                                               "Grade", uGrade, NCStringVector(std::vector<std::string>{"a", "b"}), ""),
                                           nullptr);
        NCIntegralVector<unsigned int, 0u> ids(4);
        for (int c = 1; c <= 3; ++c)
            ids(c) = exercises[c];
        ids(4) = uGrade;
        NCDataMatrix<float> values(20, 4);
        ObservationInfoVector rows;
        for (int r = 1; r <= 20; ++r) {
            for (int c = 1; c <= 3; ++c)
                values(r, c, mTable.mRows[static_cast<std::size_t>(r - 1)][static_cast<std::size_t>(c - 1)]);
            values(r, 4, static_cast<float>(1 + r % 2));
            rows.push_back(project.GetObservations().Add(
                std::make_unique<ObservationInfo>(std::vector<std::string>{'g' + std::to_string(r)},
                                                  project.GenerateUniqueID()),
                nullptr));
        }
        project.SaveDataSet(
            NCDataSet::Create(project.GetSelf(), "graded", 2, &values, std::move(rows), &ids, {1}, {1}, nullptr));
    }

    NCProject& Project() { return *mProject.mpProject; }
    unsigned int VarID(int c) const { return mSet->GetVarIDs()[c]; }

    // A term of dataset 1's variables: their product, or one variable lagged.
    std::function<void(WorksetSpec&)> Adding(std::vector<int> columns, int iLag = 0)
    {
        return [this, columns, iLag](WorksetSpec& w) {
            NCUIntVector mothers(static_cast<int>(columns.size()));
            for (std::size_t i = 0; i < columns.size(); ++i)
                mothers(static_cast<int>(i + 1)) = VarID(columns[i]);
            const NCVariables* pVariables = &std::as_const(Project()).GetVariables();
            ModelTerm* pTerm = nullptr;
            if (iLag > 0) {
                NCIntVector lags(1);
                lags(1) = iLag;
                pTerm = new ModelTerm(&mothers, &lags, pVariables);
            } else {
                pTerm = new ModelTerm(&mothers, TermLagInfoVector{}, pVariables);
            }
            ASSERT_GT(w.AddTerm(pTerm, BlockE::X), 0);
        };
    }

    WhatIfProject mProject;
    CsvTable mTable;
    std::shared_ptr<NCDataSet> mSet;
};
} // namespace

TEST_F(LinnerudChecks, ScoreSpaceRefusesConstructedModelsAndWarnsOfLagsAndClasses)
{
    // 1: a square term; 2: the generated Gen among plain terms; 3: Gen alone;
    // 4: Jumps lagged after the plain terms; 5: the classes of Grade.
    ASSERT_TRUE(mProject.FitModelOver(1, {1}, ModelTypeE::PCA_X, {}, 2, 0, 0, {4, 5, 6, 7, 8}, Adding({1, 1})));
    ASSERT_TRUE(mProject.FitModelOver(2, {1}, ModelTypeE::PCA_X, {}, 2, 0, 0, {4, 5, 6, 8}));
    ASSERT_TRUE(mProject.FitModelOver(3, {1}, ModelTypeE::PCA_X, {}, 1, 0, 0, {1, 2, 3, 4, 5, 6, 8}));
    ASSERT_TRUE(mProject.FitModelOver(4, {1}, ModelTypeE::PCA_X, {}, 2, 0, 0, {4, 5, 6, 7, 8}, Adding({3}, 1)));
    ASSERT_TRUE(mProject.FitModelOver(5, {2}, ModelTypeE::PCA_X, {}, 2, 0, 0));
    const ColumnTerms* pGraded = mProject.mModels.at(5)->GetXTerms();
    ASSERT_NE(pGraded, nullptr);
    ASSERT_TRUE((*pGraded)[pGraded->Size()].IsQualitative());

    const struct
    {
        int iModel;
        bool bValid;
        const wchar_t* szMessage;
        const wchar_t* szCaption;
    } cases[] = {
        {1, false, L"Higher order terms are not supported, only linear.", L"kept"},
        {2, false, L"Generated variables are not supported.", L"kept"},
        {3, false,
         L"Models containing only constructed variables(lags, expanded and generated variables) are not supported",
         L"kept"},
        {4, true,
         L"With lagged variables you may experience that the score point moves away from the selected location. "
         L"Predictions are calculated using original variables only.",
         L"Score might not match settings"},
        {5, true,
         L"With qualitative variables you may experience that the score point moves away from the selected location. "
         L"Predictions are calculated from the qualitative setting closest to the estimated.",
         L"Score might not match settings"},
    };
    for (const auto& c : cases) {
        std::wstring message = L"kept", caption = L"kept";
        EXPECT_EQ(ScoreDataSource::ValidModel(Project(), c.iModel, message, caption), c.bValid) << c.iModel;
        EXPECT_EQ(message, c.szMessage) << c.iModel;
        EXPECT_EQ(caption, c.szCaption) << c.iModel;
        // A refused model gives an empty source.
        const ScoreDataSource source(mProject.mpProject, c.iModel);
        EXPECT_EQ(source.size() > 0, c.bValid) << c.iModel;
    }
}

// The score-space dataset of the model with the square term: copies of the
// three plain variables and a new "$"-named variable for the square, one row
// of -99; the row a score setting gives holds -99 for the square.
TEST_F(LinnerudChecks, ScoreSpaceDatasetsNameConstructedTermsAndLeaveThemMissing)
{
    ASSERT_TRUE(mProject.FitModelOver(1, {1}, ModelTypeE::PCA_X, {}, 2, 0, 0, {4, 5, 6, 7, 8}, Adding({1, 1})));
    ASSERT_TRUE(mProject.FitModelOver(5, {2}, ModelTypeE::PCA_X, {}, 2, 0, 0));
    Project().SetDatasetAsPredSet(1, 1);
    WhatIfRegularManipulator m(mProject.mpProject, nullptr);
    m.EnsurePredset(WS::Score, 1);
    auto pData = m.GetWhatIfDataset();
    ASSERT_NE(pData, nullptr);
    ASSERT_EQ(pData->SizeVariables(), 4);
    for (int c = 1; c <= 3; ++c)
        EXPECT_EQ(pData->GetVarIDs()[c], VarID(c));
    const ColumnTerms& terms = *mProject.mModels.at(1)->GetXTerms();
    ASSERT_EQ(terms.Size(), 4);
    const NCVariables& variables = std::as_const(Project()).GetVariables();
    const VariableInfo* pSquare = pData->GetVariableInfo(4);
    ASSERT_NE(pSquare, nullptr);
    EXPECT_EQ(pSquare->GetUserID(1), '$' + terms[4].GetAliasName(&variables, 1));
    EXPECT_NE(pSquare->GetUniqueID(), VarID(1));
    EXPECT_NE(pSquare->AsQuantitativeVariableInfo(), nullptr);
    EXPECT_EQ(pSquare->GetVariableType(), VariableInfo::REGULAR_VARIABLE);
    EXPECT_EQ(pSquare->GetSecondText(), "");
    const NCDataMatrix<float> empty = pData->GetData(false, nullptr);
    ASSERT_EQ(empty.SizeRows(), 1);
    for (int c = 1; c <= 4; ++c)
        EXPECT_EQ(empty[1][c], -99.0f) << c;

    auto pSource = std::make_shared<ScoreDataSource>(mProject.mpProject, 1);
    auto pSetting = m.GenerateSettings(1, WS::Score, false, pSource);
    ASSERT_NE(pSetting, nullptr);
    pSetting->SetOffset(1, 1.0f);
    WhatIfRegularManipulator::SettingsList settings{pSetting};
    ASSERT_TRUE(m.UpdatePredSet(nullptr, settings, *pSource, {}, false, nullptr));
    const NCDataMatrix<float> row = m.GetWhatIfDataset()->GetData(false, nullptr);
    ASSERT_EQ(row.SizeColumns(), 4);
    for (int c = 1; c <= 3; ++c)
        EXPECT_NE(row[1][c], -99.0f) << c;
    EXPECT_EQ(row[1][4], -99.0f);

    // The classes of a qualitative variable give it one variable, which the
    // row of a score setting fills with the level of the reconstruction.
    m.EnsurePredset(WS::Score, 5);
    ASSERT_NE(m.GetWhatIfDataset(), nullptr);
    EXPECT_EQ(m.GetWhatIfDataset()->SizeVariables(), 4);
    auto pGraded = std::make_shared<ScoreDataSource>(mProject.mpProject, 5);
    auto pGradedSetting = m.GenerateSettings(1, WS::Score, false, pGraded);
    ASSERT_NE(pGradedSetting, nullptr);
    pGradedSetting->SetOffset(1, 0.5f);
    WhatIfRegularManipulator::SettingsList graded{pGradedSetting};
    ASSERT_TRUE(m.UpdatePredSet(nullptr, graded, *pGraded, {}, false, nullptr));
    const NCDataMatrix<float> levels = m.GetWhatIfDataset()->GetData(false, nullptr);
    ASSERT_EQ(levels.SizeColumns(), 4);
    EXPECT_TRUE(levels[1][4] == 1.0f || levels[1][4] == 2.0f) << levels[1][4];

    // A value type for model number 0: made, but never valid, so that it is
    // made again.
    m.CreateTemporaryDataset(WS::Offset, 0);
    const auto pFirst = m.GetWhatIfDataset();
    ASSERT_NE(pFirst, nullptr);
    EXPECT_EQ(pFirst->GetSourceID(), 0u);
    EXPECT_EQ(pFirst->SizeObservations(), 20);
    EXPECT_FALSE(m.IsDatasetValid());
    m.EnsurePredset(WS::Offset, 0);
    EXPECT_NE(m.GetWhatIfDataset(), pFirst);
}

TEST_F(LinnerudChecks, SolverRefusalsInTheOrderOfTheChecks)
{
    // 1: Situps squared; 2: Gen among the plain terms and the square after
    // them; 3: Gen only in a lagged term; 4: not fitted.
    ASSERT_TRUE(mProject.FitModelOver(1, {1}, ModelTypeE::OPLS, {4}, 1, 0, 0, {5, 6, 7, 8}, Adding({2, 2})));
    ASSERT_TRUE(mProject.FitModelOver(2, {1}, ModelTypeE::OPLS, {4}, 1, 0, 0, {5, 6, 8}, Adding({2, 2})));
    ASSERT_TRUE(mProject.FitModelOver(3, {1}, ModelTypeE::OPLS, {4}, 1, 0, 0, {5, 6, 7, 8}, Adding({7}, 1)));
    ASSERT_TRUE(mProject.FitModelOver(4, {1}, ModelTypeE::OPLS, {4}, 0, 0, 0, {5, 6, 7, 8}));
    const struct
    {
        int iModel;
        const char* szMessage;
    } cases[] = {
        {1, "Lags and higher order terms are not supported.\n"},
        {2, "Generated variables are not supported.\n"},
        {3, "Lags and higher order terms are not supported.\n"},
        {4, "The model is not fitted\n"},
    };
    for (const auto& c : cases) {
        std::string message;
        EXPECT_FALSE(Solver::ValidateModel(Project(), c.iModel, message)) << c.iModel;
        EXPECT_EQ(message, c.szMessage) << c.iModel;
        EXPECT_EQ(ThrownText<Exception>([&] { Solver s(Project(), c.iModel); }), c.szMessage) << c.iModel;
        // The solver source of a refused model is empty.
        const SolverDataSource source(mProject.mpProject, c.iModel);
        EXPECT_EQ(source.size(), 0u) << c.iModel;
    }
}

// Weight, Waist and WW as responses: every pair correlates above
// 0.5, listed (1,2), (1,3), (2,3); the solver is still made, after telling
// the user.
TEST_F(LinnerudChecks, EveryCorrelatedPairOfResponsesIsNamedInOrder)
{
    ASSERT_TRUE(mProject.FitModelOver(1, {1}, ModelTypeE::OPLS, {4, 5, 8}, 3, 0, 0, {6, 7}));
    const std::string strWarning =
        "The correlation between y-variables Weight and Waist, Weight and WW, Waist and WW is too high.";
    std::string message;
    EXPECT_TRUE(Solver::ValidateModel(Project(), 1, message));
    EXPECT_EQ(message, strWarning);
    ProjectTest::ScriptedSink sink;
    EXPECT_NO_THROW(Solver(Project(), 1));
    ASSERT_EQ(sink.mInformed.size(), 1u);
    EXPECT_EQ(sink.mInformed[0], "Solver: " + strWarning);
}
