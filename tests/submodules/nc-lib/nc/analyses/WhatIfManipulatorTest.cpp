// The what-if manipulator on scikit-learn's diabetes: a PLS model of y
// (model 1) and a PCA model (model 2) fitted on rows 1-400, rows 401-410 as
// the prediction set. The four value types change only the copies, which the
// model predicts as scikit-learn's PLSRegression predicts the changed rows;
// score space is PCA.inverse_transform of the targets; the solver finds the
// inputs of an OPLS model of gasoline.
#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../../../ThrownError.h"
#include "WhatIfProject.h"
#include "utl/Precondition.h"
#include "nc/mat/BoolVector.h"
#include "nc/results/ColumnIDs.h"
#include "nc/predict/PredictionDataSource.h"
#include "nc/analyses/Solver.h"
#include "nc/analyses/WhatIfDataSource.h"
#include "nc/analyses/WhatIfPredsetManipulator.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"
#include "nc/workset/ColumnTerm.h"

namespace kr_test_WhatIfManipulatorTest
{

using NCMissing::kMissing;
using ProjectTest::CsvTable;
using WS = WhatIfSettings;
using WhatIfTest::WhatIfProject;

namespace
{
const std::map<std::string, std::vector<std::vector<double>>>& Refs()
{
    static const auto blocks = ProjectTest::ReadBlocks(WhatIfTest::DataFile("whatif_reference.txt"));
    return blocks;
}
const std::vector<double>& Ref(const std::string& strName)
{
    return Refs().at(strName).at(0);
}

struct DiabetesWhatIf : ::testing::Test
{
    static constexpr int kPLS = 1;
    static constexpr int kPCA = 2;
    // Columns of the dataset: age 1, sex 2, bmi 3, bp 4, s1 5, ..., s5 9, s6 10, y 11.
    DiabetesWhatIf() : mTable(WhatIfTest::CapiFile("model_diabetes.csv"))
    {
        mFit = mProject.AddDataSet(1, "diabetes", mTable, 400);
        mPred = AddRows(2, "new", WhatIfTest::Slice(mTable, 400, 410));
        mFitted = mProject.FitModel(kPLS, 1, ModelTypeE::PLS, {11}, 2) &&
                  mProject.FitModel(kPCA, 1, ModelTypeE::PCA_X, {}, 3, 0, {11});
        mProject.mpProject->SetDatasetAsPredSet(2, 1);
    }
    // A dataset over the project's variables of dataset 1 (same columns).
    std::shared_ptr<NCDataSet> AddRows(int iNumber, const std::string& strName, const CsvTable& table)
    {
        auto& project = *mProject.mpProject;
        ObservationInfoVector rows;
        NCDataMatrix<float> values(static_cast<int>(table.mRows.size()), 11);
        for (std::size_t r = 0; r < table.mRows.size(); ++r) {
            rows.push_back(project.GetObservations().Add(
                std::make_unique<ObservationInfo>(std::vector<std::string>{table.mRowNames[r]},
                                                  project.GenerateUniqueID()),
                nullptr));
            for (int c = 1; c <= 11; ++c)
                values(static_cast<int>(r + 1), c, table.mRows[r][static_cast<std::size_t>(c - 1)]);
        }
        NCIntegralVector<unsigned int, 0u> ids = mFit->GetVarIDs();
        auto pSet =
            NCDataSet::Create(project.GetSelf(), strName, iNumber, &values, std::move(rows), &ids, {1}, {1}, nullptr);
        project.SaveDataSet(pSet);
        return pSet;
    }
    unsigned int VarID(int c) const { return mFit->GetVarIDs()[c]; }
    std::shared_ptr<PredictionDataSource> Set() { return mProject.mpProject->GetPredSet(-1); }
    // A prediction set of its own: the first n rows of the active set.
    std::shared_ptr<PredictionDataSource> OwnSet(int n)
    {
        const ObservationInfoVector all = Set()->GetObservationInfoVector();
        ObservationInfoVector rows;
        for (int r = 1; r <= n; ++r)
            rows.push_back(all[r]);
        return std::make_shared<PredictionDataSource>("own", mProject.mpProject, rows,
                                                      PredictionDataSource::OwnedInfos{});
    }
    // The Y predictions of the active prediction set by the PLS model.
    NCDataMatrix<float> PredictSet()
    {
        mProject.mpProject->ClearPredictionCache();
        const auto p =
            std::dynamic_pointer_cast<const PredictivePredictions>(mProject.mpProject->GetPredictions(kPLS, false));
        if (!p)
            return {};
        return p->GetYPred(p->GetComponents(), TriState::Yes, TriState::Yes);
    }
    // The four value settings: bmi Value 30, s5 Offset 0.5, bp
    // OffsetInPercent 10, s1 ValueInPercent -20.
    WhatIfRegularManipulator::SettingsList FourSettings(WhatIfRegularManipulator& m,
                                                        const std::shared_ptr<WhatIfDataSource>& pSource)
    {
        const struct
        {
            int column;
            WS::WhatIfType type;
            float number;
        } edits[] = {{3, WS::Value, 30.0f},
                     {9, WS::Offset, 0.5f},
                     {4, WS::OffsetInPercent, 10.0f},
                     {5, WS::ValueInPercent, -20.0f}};
        WhatIfRegularManipulator::SettingsList settings;
        for (const auto& e : edits) {
            auto p = m.GenerateSettings(VarID(e.column), e.type, false, pSource);
            EXPECT_NE(p, nullptr);
            if (!p)
                continue;
            EXPECT_EQ(p->GetType(), e.type);
            p->SetOffset(1, e.number);
            settings.push_back(p);
        }
        return settings;
    }

    WhatIfProject mProject;
    CsvTable mTable;
    std::shared_ptr<NCDataSet> mFit, mPred;
    bool mFitted = false;
};
} // namespace

TEST_F(DiabetesWhatIf, ValueTypesChangeOnlyTheCopiesAndArePredictedAsPLSRegression)
{
    ASSERT_TRUE(mFitted);
    ASSERT_EQ(Set()->SizeObservations(), 10);
    WhatIfRegularManipulator m(mProject.mpProject, nullptr);
    EXPECT_FALSE(m.IsDatasetValid());
    EXPECT_EQ(m.GetWhatIfObservationIndex(123u), 0);
    auto pSource = std::make_shared<VariableDataSource>(mProject.mpProject, kPLS, nullptr);
    auto settings = FourSettings(m, pSource);
    ASSERT_EQ(settings.size(), 4u);
    const std::set<unsigned int> active{VarID(3), VarID(9), VarID(4), VarID(5)};
    ASSERT_TRUE(m.UpdatePredSet(nullptr, settings, *pSource, active, false, nullptr));

    const auto pSet = Set();
    ASSERT_EQ(pSet->SizeObservations(), 20);
    const ObservationInfoVector& rows = pSet->GetObservationInfoVector();
    for (int r = 1; r <= 10; ++r) {
        EXPECT_EQ(rows[r + 10]->GetUserID(1), rows[r]->GetUserID(1) + "*");
        EXPECT_NE(rows[r + 10]->GetUniqueID(), rows[r]->GetUniqueID());
    }
    EXPECT_EQ(m.GetWhatIfObservationIndex(rows[2]->GetUniqueID()), 2);
    // The what-if dataset holds the changed rows; the sources keep theirs.
    const NCDataMatrix<float> whatIf = m.GetWhatIfDataset()->GetData(false, nullptr);
    const auto& changed = Refs().at("dia_changed_rows");
    for (int r = 1; r <= 10; ++r)
        for (int c = 1; c <= 10; ++c)
            EXPECT_NEAR(whatIf[r][c], changed[static_cast<std::size_t>(r - 1)][static_cast<std::size_t>(c - 1)],
                        1e-4 * std::fabs(changed[static_cast<std::size_t>(r - 1)][static_cast<std::size_t>(c - 1)]))
                << r << "," << c;
    const NCDataMatrix<float> source = mPred->GetData(false, nullptr);
    for (int r = 1; r <= 10; ++r)
        EXPECT_EQ(source[r][3], mTable.mRows[static_cast<std::size_t>(399 + r)][2]);
    // Predicted beside the originals.
    const NCDataMatrix<float> y = PredictSet();
    ASSERT_EQ(y.SizeRows(), 20);
    for (int r = 1; r <= 10; ++r) {
        EXPECT_NEAR(y[r][1], Ref("dia_orig_pred")[static_cast<std::size_t>(r - 1)], 0.05);
        EXPECT_NEAR(y[r + 10][1], Ref("dia_changed_pred")[static_cast<std::size_t>(r - 1)], 0.05);
    }
    // A selected source column brings its copy along.
    const ColumnIDs columns(ColumnIDs::ObsDS, pSet->GetObservationInfoVector().ToUniqueIDVector(), *mProject.mpProject,
                            std::vector<int>{1});
    BoolVector selection;
    selection.SetNumValues(20, false);
    selection(2) = true;
    SelectWhatIfObservations(&columns, selection, &m);
    for (int k = 1; k <= 20; ++k)
        EXPECT_EQ(selection[k], k == 2 || k == 12) << k;
    SelectWhatIfObservations(nullptr, selection, &m);
    // A setting whose variable is not active restores its source values.
    ASSERT_TRUE(m.UpdatePredSet(nullptr, settings, *pSource, {VarID(9)}, false, nullptr));
    const NCDataMatrix<float> back = m.GetWhatIfDataset()->GetData(false, nullptr);
    EXPECT_EQ(back[1][3], source[1][3]);
    EXPECT_NE(back[1][9], source[1][9]);
    EXPECT_EQ(Set()->SizeObservations(), 20);
}

TEST_F(DiabetesWhatIf, AGivenPredictionSetIsBothSourceAndTarget)
{
    ASSERT_TRUE(mFitted);
    // A set of its own (rows 401-403), not the project's active set.
    auto pOwn = OwnSet(3);
    WhatIfRegularManipulator m(mProject.mpProject, pOwn);
    auto pSource = std::make_shared<VariableDataSource>(mProject.mpProject, kPLS, nullptr);
    auto settings = FourSettings(m, pSource);
    ASSERT_TRUE(m.UpdatePredSet(nullptr, settings, *pSource, {VarID(3)}, false, nullptr));
    EXPECT_EQ(m.GetOriginalObservations().Size(), 3);
    EXPECT_EQ(pOwn->SizeObservations(), 6);
    EXPECT_EQ(m.GetWhatIfDataset()->SizeObservations(), 3);
}

// Settings that change nothing make no what-if dataset; the first setting
// that changes something chooses the type the dataset is made for.
TEST_F(DiabetesWhatIf, TheFirstChangingSettingChoosesTheDatasetType)
{
    ASSERT_TRUE(mFitted);
    WhatIfRegularManipulator m(mProject.mpProject, nullptr);
    auto pSource = std::make_shared<VariableDataSource>(mProject.mpProject, kPLS, nullptr);
    auto pUnchanged = m.GenerateSettings(VarID(9), WS::Offset, false, pSource);
    ASSERT_NE(pUnchanged, nullptr);
    ASSERT_TRUE(pUnchanged->IsDefault());
    WhatIfRegularManipulator::SettingsList unchanged{pUnchanged};
    EXPECT_FALSE(m.UpdatePredSet(nullptr, unchanged, *pSource, {VarID(9)}, false, nullptr));
    EXPECT_EQ(m.GetWhatIfDataset(), nullptr);
    EXPECT_EQ(Set()->SizeObservations(), 10);
    auto pPercent = m.GenerateSettings(VarID(5), WS::ValueInPercent, false, pSource);
    ASSERT_NE(pPercent, nullptr);
    pPercent->SetOffset(1, -20.0f);
    WhatIfRegularManipulator::SettingsList settings{pUnchanged, pPercent};
    ASSERT_TRUE(m.UpdatePredSet(nullptr, settings, *pSource, {VarID(9), VarID(5)}, false, nullptr));
    EXPECT_EQ(m.GetWhatIfType(), WS::ValueInPercent);
    EXPECT_TRUE(m.IsDatasetValid());
    EXPECT_EQ(Set()->SizeObservations(), 20);
}

// Reset on the same project: without removal only the recorded sources go;
// with removal the dataset goes stale but stays held, and a set that lost
// nothing is not saved.
TEST_F(DiabetesWhatIf, ResetOnTheSameProjectKeepsTheDatasetsAndAnUntouchedSet)
{
    ASSERT_TRUE(mFitted);
    WhatIfRegularManipulator m(mProject.mpProject, nullptr);
    m.EnsurePredset(WS::Offset, kPLS);
    const auto pData = m.GetWhatIfDataset();
    ASSERT_NE(pData, nullptr);
    ASSERT_TRUE(m.IsDatasetValid());
    ASSERT_EQ(m.GetOriginalObservations().Size(), 10);
    m.Reset(mProject.mpProject, false);
    EXPECT_TRUE(m.IsDatasetValid());
    EXPECT_EQ(m.GetOriginalObservations().Size(), 0);
    EXPECT_EQ(m.GetWhatIfDataset(), pData);
    m.Reset(mProject.mpProject, true);
    EXPECT_FALSE(m.IsDatasetValid());
    EXPECT_EQ(m.GetWhatIfDataset(), pData);
    EXPECT_EQ(m.GetPredsetNumber(), -1);
    EXPECT_EQ(Set()->SizeObservations(), 10);
}

// Closing the project lets the datasets and the manipulator's own set go:
// another project's closing changes nothing; a manipulator reset to the
// project afterwards copies the active set.
TEST_F(DiabetesWhatIf, ClosingTheProjectLetsTheDatasetsAndTheGivenSetGo)
{
    ASSERT_TRUE(mFitted);
    auto pOwn = OwnSet(3);
    WhatIfRegularManipulator m(mProject.mpProject, pOwn);
    m.EnsurePredset(WS::Offset, kPLS);
    ASSERT_NE(m.GetWhatIfDataset(), nullptr);
    EXPECT_EQ(m.GetWhatIfDataset()->SizeObservations(), 3);
    WhatIfProject other;
    m.OnActiveProjectClosing(*other.mpProject);
    EXPECT_NE(m.GetWhatIfDataset(), nullptr);
    EXPECT_TRUE(m.IsDatasetValid());
    m.OnActiveProjectClosing(*mProject.mpProject);
    EXPECT_EQ(m.GetWhatIfDataset(), nullptr);
    EXPECT_FALSE(m.IsDatasetValid());
    EXPECT_THROW(m.EnsurePredset(WS::Offset, kPLS), NCError);
    m.Reset(mProject.mpProject, false);
    m.EnsurePredset(WS::Offset, kPLS);
    ASSERT_NE(m.GetWhatIfDataset(), nullptr);
    EXPECT_EQ(m.GetWhatIfDataset()->SizeObservations(), 10);
}

namespace
{
// A source of one item with chosen limits and centre.
class FixedSource : public WhatIfDataSource
{
public:
    FixedSource(float lo, float hi, float c) : mIDs(1), mLo(lo), mHi(hi), mC(c) { mIDs(1) = 1u; }
    const NCIntegralVector<unsigned int, 0u>& GetVarIDs() const override { return mIDs; }
    NCIntegralVector<unsigned int, 0u> GetDefaults() const override { return mIDs; }
    std::shared_ptr<NCProject> GetProject() const override { return nullptr; }
    bool IsQualitative(int) const override { return false; }
    std::string GetName(int) const override { return "t[1]"; }
    float GetMin(int) const override { return mLo; }
    float GetMax(int) const override { return mHi; }
    float GetCenter(int) const override { return mC; }
    unsigned int GetID(int) const override { return 1u; }
    std::size_t size() const override { return 1; }
    float GetQualitativeValue(int, const std::string&) const override { return -1.0f; }
    int GetIndexFromID(unsigned int uID) const override { return uID == 1u ? 1 : -1; }
    int GetModelNumber() const override { return 2; }
    const MaturityInfo* GetMaturityInfo() const override { return nullptr; }

private:
    NCIntegralVector<unsigned int, 0u> mIDs;
    float mLo, mHi, mC;
};
} // namespace

TEST_F(DiabetesWhatIf, ScoreSettingsTakeTheSourceRangeOrTheDefaults)
{
    ASSERT_TRUE(mFitted);
    WhatIfRegularManipulator m(mProject.mpProject, nullptr);
    // Centre below the range: lo becomes c - hi.
    auto p = m.GenerateSettings(1, WS::Score, false, std::make_shared<FixedSource>(2.0f, 5.0f, 1.0f));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->GetMin(), -4.0f);
    EXPECT_EQ(p->GetMax(), 5.0f);
    EXPECT_EQ(p->GetOffset(1), 1.0f);
    // No source, or a flat item: -3 .. 3 around 0.
    for (const auto& pSource : {std::shared_ptr<WhatIfDataSource>(),
                                std::shared_ptr<WhatIfDataSource>(std::make_shared<FixedSource>(2, 2, 2))}) {
        auto q = m.GenerateSettings(1, WS::Score, false, pSource);
        EXPECT_EQ(q->GetMin(), -3.0f);
        EXPECT_EQ(q->GetMax(), 3.0f);
        EXPECT_EQ(q->GetOffset(1), 0.0f);
    }
    // An X variable the prediction set does not hold: no setting.
    EXPECT_EQ(m.GenerateSettings(4242u, WS::Value, false, nullptr), nullptr);
    // An OffsetInPercent setting of a prediction-set column: no change, +-100 %.
    auto r = m.GenerateSettings(VarID(3), WS::OffsetInPercent, false, nullptr);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->SizeChanges(), 0);
    EXPECT_FLOAT_EQ(r->GetMin(), -100.0f);
    EXPECT_FLOAT_EQ(r->GetMax(), 100.0f);
    EXPECT_EQ(m.GetPredsetMean(0, kPLS), -99.0f);
    EXPECT_EQ(m.GetPredsetMean(12, kPLS), -99.0f);
}

TEST_F(DiabetesWhatIf, ATypeOutsideTheSixTakesTheValueStepsAndBreaksTheSettingsContract)
{
    ASSERT_TRUE(mFitted);
    const auto eBad = static_cast<WS::WhatIfType>(9);
    WhatIfRegularManipulator m(mProject.mpProject, nullptr);
    EXPECT_EQ(m.GetPredsetMean(3, kPLS), -99.0f); // nothing recorded yet
    try {
        m.GenerateSettings(VarID(3), eBad, false, nullptr);
        ADD_FAILURE() << "no exception";
    } catch (const PreconditionViolation& v) {
        EXPECT_EQ(v.Source(), "submodules/nc-lib/nc/project/WhatIfSettings");
    }
    // The prediction set was recorded before the setting was made.
    double sum = 0;
    for (int r = 401; r <= 410; ++r)
        sum += static_cast<float>(mTable.mRows[static_cast<std::size_t>(r - 1)][2]);
    EXPECT_FLOAT_EQ(m.GetPredsetMean(3, kPLS), static_cast<float>(sum / 10));
    // A variable of neither the prediction set nor a batch-condition
    // dataset makes no setting, whatever the type.
    EXPECT_EQ(m.GenerateSettings(4242u, eBad, false, nullptr), nullptr);
}

TEST_F(DiabetesWhatIf, SelectionsResetsAndSignals)
{
    ASSERT_TRUE(mFitted);
    WhatIfRegularManipulator m(mProject.mpProject, nullptr);
    auto pSource = std::make_shared<VariableDataSource>(mProject.mpProject, kPLS, nullptr);
    auto settings = FourSettings(m, pSource);
    const ObservationInfoVector sources = Set()->GetObservationInfoVector();
    NCIntegralVector<unsigned int, 0u> ids(2);
    ids(1) = sources[2]->GetUniqueID();
    ids(2) = sources[3]->GetUniqueID();
    const int iFree = mProject.mpProject->GetNextFreePredsetNumber();
    ASSERT_NE(iFree, 1);
    ASSERT_TRUE(m.UpdatePredSet(&ids, settings, *pSource, {VarID(3)}, false, nullptr));
    EXPECT_EQ(Set()->SizeObservations(), 12);
    // The same request again does not touch the set; all copies come back.
    ASSERT_TRUE(m.UpdatePredSet(&ids, settings, *pSource, {VarID(3)}, false, nullptr));
    EXPECT_EQ(Set()->SizeObservations(), 12);
    ASSERT_TRUE(m.UpdatePredSet(nullptr, settings, *pSource, {VarID(3)}, false, nullptr));
    EXPECT_EQ(Set()->SizeObservations(), 20);

    // The first save gave the set the project's next free number: the stored
    // set the work began from keeps its own observations.
    const int iSaved = m.GetPredsetNumber();
    EXPECT_EQ(iSaved, iFree);
    EXPECT_EQ(mProject.mpProject->GetPredSetManipulator(false, 1)->SizeObservations(), 10);
    // Reset with removal: the copies leave, the dataset goes stale.
    m.Reset(mProject.mpProject, true);
    EXPECT_FALSE(m.IsDatasetValid());
    EXPECT_EQ(Set()->SizeObservations(), 10);
    EXPECT_EQ(m.GetPredsetNumber(), iSaved);
    // Rebuilding saves the set under the manipulator's own number.
    ASSERT_TRUE(m.UpdatePredSet(nullptr, settings, *pSource, {VarID(3)}, false, nullptr));
    EXPECT_EQ(m.GetPredsetNumber(), iSaved);
    EXPECT_EQ(Set()->SizeObservations(), 20);

    // The project's own signal slots: another project is ignored; this one's
    // change takes the copies out and leaves the dataset stale.
    WhatIfProject other;
    m.OnActiveProjectChanged(*other.mpProject);
    EXPECT_TRUE(m.IsDatasetValid());
    m.OnActiveProjectChanged(*mProject.mpProject);
    EXPECT_FALSE(m.IsDatasetValid());
    EXPECT_EQ(Set()->SizeObservations(), 10);
    ASSERT_TRUE(m.UpdatePredSet(nullptr, settings, *pSource, {VarID(3)}, false, nullptr));
    EXPECT_EQ(Set()->SizeObservations(), 20);
    // A manipulator made now adopts the value-type dataset but rebuilds it.
    WhatIfRegularManipulator later(mProject.mpProject, nullptr);
    EXPECT_NE(later.GetWhatIfDataset(), nullptr);
    EXPECT_FALSE(later.IsDatasetValid());
    EXPECT_EQ(later.GetModelNumber(), kPLS);
    // Reset without a project lets the datasets go (they stay in the project).
    const int nSets = mProject.mpProject->GetNumDataSets();
    later.Reset(nullptr, true);
    EXPECT_EQ(later.GetWhatIfDataset(), nullptr);
    EXPECT_EQ(mProject.mpProject->GetNumDataSets(), nSets);

    int calls = 0;
    std::size_t seen = 0;
    auto c = m.ConnectWhatIfSettingsChanged([&](const WhatIfRegularManipulator::SettingsList& s) {
        ++calls;
        seen = s.size();
    });
    m.RaiseWhatIfSettingsChanged(settings);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(seen, 4u);
    c.disconnect();
    m.RaiseWhatIfSettingsChanged(settings);
    EXPECT_EQ(calls, 1);
}

TEST_F(DiabetesWhatIf, AskingForEveryObservationHandsAllCopiesToTheSet)
{
    ASSERT_TRUE(mFitted);
    WhatIfRegularManipulator m(mProject.mpProject, nullptr);
    auto pSource = std::make_shared<VariableDataSource>(mProject.mpProject, kPLS, nullptr);
    auto settings = FourSettings(m, pSource);
    ASSERT_TRUE(m.UpdatePredSet(nullptr, settings, *pSource, {VarID(3)}, false, nullptr));
    const ObservationInfoVector rows = Set()->GetObservationInfoVector();
    ASSERT_EQ(rows.Size(), 20);
    // A set that already holds every copy still takes the append: it is
    // marked modified, and no row is doubled.
    auto pHeld =
        std::make_shared<PredictionDataSource>("held", mProject.mpProject, rows, PredictionDataSource::OwnedInfos{});
    ASSERT_FALSE(pHeld->IsModified());
    (void)m.EnsureValidObservationInfos(nullptr, pHeld);
    EXPECT_TRUE(pHeld->IsModified());
    EXPECT_EQ(pHeld->SizeObservations(), 20);
}

// After a request for every observation the same selection asked again
// swaps the copies once more: the set holds the sources and the copies of
// the selection only.
TEST_F(DiabetesWhatIf, ASelectionAskedAgainAfterEveryObservationSwapsTheCopiesAgain)
{
    ASSERT_TRUE(mFitted);
    WhatIfRegularManipulator m(mProject.mpProject, nullptr);
    auto pSource = std::make_shared<VariableDataSource>(mProject.mpProject, kPLS, nullptr);
    auto settings = FourSettings(m, pSource);
    const ObservationInfoVector sources = Set()->GetObservationInfoVector();
    ASSERT_EQ(sources.Size(), 10);
    NCIntegralVector<unsigned int, 0u> ids(2);
    ids(1) = sources[5]->GetUniqueID();
    ids(2) = sources[8]->GetUniqueID();
    ASSERT_TRUE(m.UpdatePredSet(&ids, settings, *pSource, {VarID(3)}, false, nullptr));
    ASSERT_TRUE(m.UpdatePredSet(nullptr, settings, *pSource, {VarID(3)}, false, nullptr));
    ASSERT_EQ(Set()->SizeObservations(), 20);
    NCIntegralVector<unsigned int, 0u> again(2);
    again(1) = ids[1];
    again(2) = ids[2];
    ASSERT_TRUE(m.UpdatePredSet(&again, settings, *pSource, {VarID(3)}, false, nullptr));

    std::set<unsigned int> expected;
    for (int k = 1; k <= sources.Size(); ++k)
        expected.insert(sources[k]->GetUniqueID());
    const ObservationInfoVector& copies = m.GetWhatIfDataset()->GetObservationInfoVector();
    for (const int k : {5, 8}) {
        const int i = m.GetWhatIfObservationIndex(sources[k]->GetUniqueID());
        ASSERT_GE(i, 1);
        ASSERT_LE(i, copies.Size());
        expected.insert(copies[i]->GetUniqueID());
    }
    std::set<unsigned int> held;
    for (const ObservationInfo* p : Set()->GetObservationInfoVector().Infos())
        held.insert(p->GetUniqueID());
    EXPECT_EQ(Set()->SizeObservations(), 12);
    EXPECT_EQ(held, expected);
}

// A copy whose row the what-if dataset no longer has breaks the
// container's index check.
TEST_F(DiabetesWhatIf, ACopyOutsideTheWhatIfDatasetBreaksTheIndexCheck)
{
    ASSERT_TRUE(mFitted);
    WhatIfRegularManipulator m(mProject.mpProject, nullptr);
    auto pSource = std::make_shared<VariableDataSource>(mProject.mpProject, kPLS, nullptr);
    auto settings = FourSettings(m, pSource);
    ASSERT_TRUE(m.UpdatePredSet(nullptr, settings, *pSource, {VarID(3)}, false, nullptr));
    const auto pWhatIf = m.GetWhatIfDataset();
    ASSERT_NE(pWhatIf, nullptr);
    const int nRows = pWhatIf->SizeObservations();
    ASSERT_EQ(nRows, 10);
    const ObservationInfoVector& sources = m.GetOriginalObservations();
    const ObservationInfo* pLast = nullptr;
    for (int k = 1; k <= sources.Size(); ++k)
        if (m.GetWhatIfObservationIndex(sources[k]->GetUniqueID()) == nRows)
            pLast = sources[k];
    ASSERT_NE(pLast, nullptr);
    NCIntegralVector<int, NCMissing::kMisInt> last(1, nRows);
    ASSERT_TRUE(pWhatIf->RemoveObservation(&last, false, true));
    ASSERT_EQ(pWhatIf->SizeObservations(), nRows - 1);
    WhatIfRegularManipulator::ObsSet selected{pLast};
    EXPECT_THROW(m.UpdateSelectedObservations(selected), PreconditionViolation);
}

TEST_F(DiabetesWhatIf, SavedResultIsAnOrdinaryDatasetThatOutlivesTheWhatIfData)
{
    ASSERT_TRUE(mFitted);
    WhatIfRegularManipulator m(mProject.mpProject, nullptr);
    EXPECT_THROW(m.SaveAsSecondaryDataset(""), NCError);
    auto pSource = std::make_shared<VariableDataSource>(mProject.mpProject, kPLS, nullptr);
    auto settings = FourSettings(m, pSource);
    ASSERT_TRUE(m.UpdatePredSet(nullptr, settings, *pSource, {VarID(3)}, false, nullptr));
    auto& project = *mProject.mpProject;
    const int nBefore = project.GetNumDataSets();
    m.SaveAsSecondaryDataset("");
    ASSERT_EQ(project.GetNumDataSets(), nBefore + 1);
    const int iSaved = project.GetDataSetNumber(project.GetNumDataSets());
    const auto pSaved = project.GetDataSet(iSaved);
    ASSERT_NE(pSaved, nullptr);
    // The project keeps dataset names unique: the what-if dataset is "What-If".
    EXPECT_EQ(pSaved->GetName().rfind("What-If", 0), 0u);
    EXPECT_EQ(pSaved->GetDataType() & 0x80, 0);
    ASSERT_EQ(pSaved->SizeObservations(), 10);
    const std::string first = mTable.mRowNames[400];
    EXPECT_EQ(pSaved->GetObservationInfo(1)->GetUserID(1), first + "*_1");
    m.SaveAsSecondaryDataset("again");
    const auto pAgain = project.GetDataSet(project.GetDataSetNumber(project.GetNumDataSets()));
    EXPECT_EQ(pAgain->GetObservationInfo(1)->GetUserID(1), first + "*_2");
    // Removing the copies saves the shrunk set under the next free number.
    const int iNext = project.GetNextFreePredsetNumber();
    ASSERT_NE(iNext, m.GetPredsetNumber());
    m.DeleteOldWhatifDatasets(mProject.mpProject);
    EXPECT_NE(project.GetDataSet(iSaved), nullptr);
    EXPECT_EQ(Set()->SizeObservations(), 10);
    EXPECT_EQ(Set()->GetNumber(), iNext);
    // The what-if dataset is gone: the manipulator was told and let it go.
    EXPECT_EQ(m.GetWhatIfDataset(), nullptr);
}

TEST_F(DiabetesWhatIf, ScoreSpaceRowIsThePCAReconstruction)
{
    ASSERT_TRUE(mFitted);
    WhatIfRegularManipulator m(mProject.mpProject, nullptr);
    auto pSource = std::make_shared<ScoreDataSource>(mProject.mpProject, kPCA);
    auto pSetting = m.GenerateSettings(2, WS::Score, false, pSource);
    ASSERT_NE(pSetting, nullptr);
    // The reference's loading sign decides which target matches +1.5.
    const auto pModel = std::dynamic_pointer_cast<ProjectionModel>(mProject.mpProject->GetModel(kPCA));
    const NCDataMatrix<float> P = pModel->GetP(TriState::No);
    double dot = 0.0;
    for (int k = 1; k <= 10; ++k)
        dot += P[2][k] * Ref("pca_p2")[static_cast<std::size_t>(k - 1)];
    pSetting->SetOffset(1, dot > 0 ? 1.5f : -1.5f);
    WhatIfRegularManipulator::SettingsList settings{pSetting};
    ASSERT_TRUE(m.UpdatePredSet(nullptr, settings, *pSource, {}, false, nullptr));
    const auto pData = m.GetWhatIfDataset();
    ASSERT_NE(pData, nullptr);
    EXPECT_EQ(pData->GetName(), "Score space");
    ASSERT_EQ(pData->SizeObservations(), 1);
    EXPECT_EQ(pData->GetObservationInfo(1)->GetUniqueID(), kWhatIfScoreObservationID);
    EXPECT_EQ(pData->GetObservationInfo(1)->GetUserID(1), "$Solution*");
    const NCDataMatrix<float> row = pData->GetData(false, nullptr);
    ASSERT_EQ(row.SizeColumns(), 10);
    for (int k = 1; k <= 10; ++k) {
        const double ref = Ref("pca_row_pos")[static_cast<std::size_t>(k - 1)];
        EXPECT_NEAR(row[1][k], ref, 1e-3 * std::max(1.0, std::fabs(ref))) << k;
    }
    // A manipulator made later adopts the dataset as valid.
    WhatIfRegularManipulator later(mProject.mpProject, nullptr);
    EXPECT_TRUE(later.IsDatasetValid());
    EXPECT_EQ(later.GetWhatIfType(), WS::Score);
    EXPECT_EQ(later.GetModelNumber(), kPCA);
    // A component beyond the model, no settings, a model that does not exist.
    auto pBad = std::make_shared<WS>(7u, false, -3.0f, 3.0f, 0.0f, WS::Score);
    WhatIfRegularManipulator::SettingsList bad{pBad};
    try {
        (void)m.UpdatePredSet(nullptr, bad, *pSource, {}, false, nullptr);
        ADD_FAILURE() << "no exception";
    } catch (const PreconditionViolation& v) {
        EXPECT_EQ(v.Condition(), "iComp <= TMat.SizeColumns()");
    }
    WhatIfRegularManipulator::SettingsList none;
    EXPECT_THROW(m.UpdatePredSet(nullptr, none, *pSource, {}, false, nullptr), NCError);
    EXPECT_THROW(m.CreateTemporaryDataset(WS::Score, 42), NCError);
}

TEST_F(DiabetesWhatIf, AMissingTargetScoreIsNoScore)
{
    ASSERT_TRUE(mFitted);
    WhatIfRegularManipulator m(mProject.mpProject, nullptr);
    auto pSource = std::make_shared<ScoreDataSource>(mProject.mpProject, kPCA);
    WhatIfRegularManipulator::SettingsList settings;
    for (unsigned int c = 1; c <= 3; ++c) {
        settings.push_back(m.GenerateSettings(c, WS::Score, false, pSource));
        ASSERT_NE(settings.back(), nullptr);
    }
    settings[1]->SetOffset(1, 0.75f);
    ASSERT_TRUE(m.UpdatePredSet(nullptr, settings, *pSource, {}, false, nullptr));
    const NCDataMatrix<float> before = m.GetWhatIfDataset()->GetData(false, nullptr);
    ASSERT_EQ(before.SizeColumns(), 10);
    ASSERT_EQ(before.GetNumMisVal(), 0);

    // One missing target among present ones: the product refuses it and
    // the row the dataset holds stays.
    settings[1]->SetOffset(1, kMissing);
    try {
        (void)m.UpdatePredSet(nullptr, settings, *pSource, {}, false, nullptr);
        ADD_FAILURE() << "no exception";
    } catch (const PreconditionViolation& v) {
        EXPECT_EQ(v.Source(), "submodules/nc-lib/nc/mat/DataMatrix");
    }
    const NCDataMatrix<float> kept = m.GetWhatIfDataset()->GetData(false, nullptr);
    for (int k = 1; k <= 10; ++k)
        EXPECT_EQ(kept[1][k], before[1][k]) << k;

    // Every target missing: no score at all reconstructs no value.
    for (const auto& p : settings)
        p->SetOffset(1, kMissing);
    ASSERT_TRUE(m.UpdatePredSet(nullptr, settings, *pSource, {}, false, nullptr));
    const NCDataMatrix<float> none = m.GetWhatIfDataset()->GetData(false, nullptr);
    ASSERT_EQ(none.SizeColumns(), 10);
    for (int k = 1; k <= 10; ++k)
        EXPECT_EQ(none[1][k], kMissing) << k;
}

TEST(WhatIfSolver, TargetsBecomeInputsAndNoSolutionIsARowOfMissingValues)
{
    WhatIfProject p;
    const CsvTable gasoline(WhatIfTest::CapiFile("gasoline.csv"));
    auto pSet = p.AddDataSet(1, "gasoline", gasoline, 60);
    ASSERT_TRUE(p.FitModel(1, 1, ModelTypeE::OPLS, {1}, 1, 2));
    p.mpProject->SetDatasetAsPredSet(1, 1);
    WhatIfRegularManipulator m(p.mpProject, nullptr);
    auto pSource = std::make_shared<SolverDataSource>(p.mpProject, 1);
    const unsigned int uOctane = pSet->GetVarIDs()[1];
    auto pTarget = m.GenerateSettings(uOctane, WS::Solver, false, pSource);
    ASSERT_NE(pTarget, nullptr);
    pTarget->SetOffset(1, 88.0f);
    WhatIfRegularManipulator::SettingsList settings{pTarget};
    bool forced = true;
    ASSERT_TRUE(m.UpdatePredSet(nullptr, settings, *pSource, {}, true, &forced));
    EXPECT_FALSE(forced);
    const auto pData = m.GetWhatIfDataset();
    ASSERT_NE(pData, nullptr);
    EXPECT_EQ(pData->GetName(), "Solver");
    EXPECT_EQ(pData->GetObservationInfo(1)->GetUniqueID(), kWhatIfSolverObservationID);
    const NCDataMatrix<float> row = pData->GetData(false, nullptr);
    ASSERT_EQ(row.SizeColumns(), 42); // 41 wavelengths, then octane
    EXPECT_EQ(row[1][42], 88.0f);
    NCDataMatrix<float> x(1, 41);
    NCIntegralVector<unsigned int, 0u> ids(41);
    for (int k = 1; k <= 41; ++k) {
        x(1, k, row[1][k]);
        ids(k) = pSet->GetVarIDs()[k + 1];
    }
    EXPECT_NEAR(p.PredictY(1, x, ids)[1][1], 88.0, 1e-2);
    // A source that is not a solver source: no inputs; the row of the
    // earlier targets gives way to one of missing values.
    VariableDataSource other(p.mpProject, 1, nullptr);
    pTarget->SetOffset(1, 90.0f);
    EXPECT_TRUE(m.UpdatePredSet(nullptr, settings, other, {}, true, nullptr));
    const NCDataMatrix<float> none = pData->GetData(false, nullptr);
    ASSERT_EQ(none.SizeRows(), 1);
    ASSERT_EQ(none.SizeColumns(), 42);
    for (int k = 1; k <= 42; ++k)
        EXPECT_EQ(none[1][k], -99.0f) << k;
}

TEST(WhatIfManipulator, AReleasedProjectIsAnError)
{
    auto p = std::make_unique<WhatIfProject>();
    auto pSet = ProjectTest::AddDataSet(*p->mpProject, 1, 4, 3, "d");
    p->mpProject->SetDatasetAsPredSet(1, 1);
    WhatIfRegularManipulator m(p->mpProject, nullptr);
    EXPECT_THROW(WhatIfRegularManipulator(nullptr, nullptr), NCError);
    pSet.reset();
    p.reset();
    EXPECT_THROW(m.CreateTemporaryDataset(WS::Value, 1), NCError);
    EXPECT_EQ(m.GetPredsetMean(1, 1), -99.0f);
    EXPECT_EQ(m.GetWhatIfDataset(), nullptr);
    // Score and solver settings need no project: -3 to 3 around 0.
    for (const auto eType : {WS::Score, WS::Solver}) {
        const auto pSetting = m.GenerateSettings(1, eType, false, nullptr);
        ASSERT_NE(pSetting, nullptr) << eType;
        EXPECT_EQ(pSetting->GetMin(), -3.0f) << eType;
        EXPECT_EQ(pSetting->GetMax(), 3.0f) << eType;
        ASSERT_EQ(pSetting->SizeChanges(), 1) << eType;
        EXPECT_EQ(pSetting->GetOffset(1), 0.0f) << eType;
    }
    // A value type reads the prediction set, which is gone.
    try {
        m.GenerateSettings(1, WS::Value, false, nullptr);
        ADD_FAILURE() << "a value setting without a project";
    } catch (const NCError& e) {
        EXPECT_EQ(e.GetInvariantText(), "The project of the what-if analysis has been closed.");
    }
}

// Calls whose input leaves nothing to work on are refused with an error
// each, not carried out on an empty object.
TEST(WhatIfManipulator, MissingInputsAreErrors)
{
    WhatIfProject empty; // no datasets, so no prediction set
    WhatIfProject p;
    (void)ProjectTest::AddDataSet(*p.mpProject, 1, 4, 3, "d");
    p.mpProject->SetDatasetAsPredSet(1, 1);
    WhatIfRegularManipulator m(p.mpProject, nullptr);
    WhatIfRegularManipulator none(empty.mpProject, nullptr);
    const std::shared_ptr<NCProject> noProject;
    NCDataMatrix<float> row(1, 3, 0.0f);
    const struct
    {
        const char* what;
        std::function<void()> call;
        const char* text;
    } cases[] = {
        {"a value dataset without a prediction set", [&] { none.CreateTemporaryDataset(WS::Value, 1); },
         "The project has no prediction set."},
        {"a null setting among the settings",
         [&] {
             WhatIfRegularManipulator::SettingsList settings{
                 std::make_shared<WS>(1u, false, 0.0f, 1.0f, 0.5f, WS::Value), nullptr};
             VariableDataSource source(p.mpProject, 1, nullptr);
             (void)m.UpdatePredSet(nullptr, settings, source, {}, false, nullptr);
         },
         "A what-if setting is missing."},
        {"score space before a what-if dataset",
         [&] {
             WhatIfRegularManipulator::SettingsList settings;
             m.UpdateScores(row, settings);
         },
         "There is no what-if dataset."},
        {"the solver before a what-if dataset",
         [&] {
             WhatIfRegularManipulator::SettingsList settings;
             VariableDataSource source(p.mpProject, 1, nullptr);
             m.UpdateSolver(row, settings, source, true, nullptr);
         },
         "There is no what-if dataset."},
        {"a variable source without a project", [&] { VariableDataSource(noProject, 1, nullptr); },
         "A what-if data source needs a project."},
        {"a score source without a project", [&] { ScoreDataSource(noProject, 1); },
         "A what-if data source needs a project."},
        {"a solver source without a project", [&] { SolverDataSource(noProject, 1); },
         "A what-if data source needs a project."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ThrownText<NCError>(c.call), c.text) << c.what;
}

// The settings-changed signal: slots hear the caller's list in connection
// order; a slot may connect another or raise the signal again; a throwing
// slot ends the raise for the slots after it and leaves the signal usable.
TEST(WhatIfManipulator, SettingsChangedSlotsMayConnectRaiseAndThrow)
{
    WhatIfProject p;
    WhatIfRegularManipulator m(p.mpProject, nullptr);
    const WhatIfRegularManipulator::SettingsList settings{
        std::make_shared<WS>(1u, false, -3.0f, 3.0f, 0.0f, WS::Score)};
    std::vector<std::string> heard;
    bool bThrow = false;
    boost::signals2::scoped_connection first =
        m.ConnectWhatIfSettingsChanged([&](const WhatIfRegularManipulator::SettingsList& s) {
            heard.push_back("first");
            EXPECT_TRUE(s.empty() || &s == &settings); // the caller's list itself
            if (heard.size() == 1) {
                m.ConnectWhatIfSettingsChanged(
                    [&](const WhatIfRegularManipulator::SettingsList&) { heard.push_back("late"); });
                m.RaiseWhatIfSettingsChanged({});
            }
            if (bThrow)
                throw NCError(ExceptionMessage("slot failed"));
        });
    boost::signals2::scoped_connection second = m.ConnectWhatIfSettingsChanged(
        [&](const WhatIfRegularManipulator::SettingsList&) { heard.push_back("second"); });
    m.RaiseWhatIfSettingsChanged(settings);
    ASSERT_GE(heard.size(), 3u);
    EXPECT_EQ(heard.front(), "first");
    EXPECT_EQ(heard.back(), "second");
    heard.clear();
    heard.push_back("again");
    bThrow = true;
    EXPECT_THROW(m.RaiseWhatIfSettingsChanged(settings), NCError);
    EXPECT_EQ(heard, (std::vector<std::string>{"again", "first"}));
    bThrow = false;
    heard.clear();
    heard.push_back("after");
    m.RaiseWhatIfSettingsChanged(settings);
    EXPECT_EQ(heard, (std::vector<std::string>{"after", "first", "second", "late"}));
}

// In a batch project the copies form batches of their own: the batch
// identifier of each copy is its source's followed by "*".
TEST(WhatIfManipulator, BatchProjectCopiesFormBatchesOfTheirOwn)
{
    WhatIfProject p;
    auto& obs = p.mpProject->GetObservations();
    obs.AddSecondaryID("$BatchID");
    obs.SetRawBatchID(2);
    auto pSet = ProjectTest::AddDataSet(*p.mpProject, 1, 4, 3, "d");
    p.mpProject->SetDatasetAsPredSet(1, 1);
    WhatIfRegularManipulator m(p.mpProject, nullptr);
    m.CreateTemporaryDataset(WS::Value, 1);
    ASSERT_NE(m.GetWhatIfDataset(), nullptr);
    const ObservationInfoVector& rows = m.GetWhatIfDataset()->GetObservationInfoVector();
    ASSERT_EQ(rows.Size(), 4);
    for (int r = 1; r <= 4; ++r)
        EXPECT_EQ(rows[r]->GetUserID(2), pSet->GetObservationInfoVector()[r]->GetUserID(2) + "*");
    EXPECT_EQ(p.mpProject->GetPredSet(-1)->SizeObservations(), 4);
}

TEST_F(DiabetesWhatIf, EnsurePredsetRebuildsOnlyWhereTheKindNeedsIt)
{
    ASSERT_TRUE(mFitted);
    WhatIfRegularManipulator m(mProject.mpProject, nullptr);
    m.EnsurePredset(WS::Offset, kPLS);
    auto pFirst = m.GetWhatIfDataset();
    ASSERT_NE(pFirst, nullptr);
    EXPECT_EQ(pFirst->GetName(), "What-If");
    // Among the value types, and for another model: kept.
    m.EnsurePredset(WS::Value, kPCA);
    EXPECT_EQ(m.GetWhatIfDataset(), pFirst);
    // Score: made; again for the same model kept, for another model remade.
    m.EnsurePredset(WS::Score, kPCA);
    auto pScore = m.GetWhatIfDataset();
    EXPECT_NE(pScore, pFirst);
    EXPECT_EQ(pScore->SizeVariables(), 10);
    m.EnsurePredset(WS::Score, kPCA);
    EXPECT_EQ(m.GetWhatIfDataset(), pScore);
    m.EnsurePredset(WS::Score, kPLS);
    EXPECT_NE(m.GetWhatIfDataset(), pScore);
    // Solver: made with X then Y variables; another model keeps it.
    m.EnsurePredset(WS::Solver, kPLS);
    auto pSolver = m.GetWhatIfDataset();
    EXPECT_EQ(pSolver->GetName(), "Solver");
    EXPECT_EQ(pSolver->SizeVariables(), 11);
    EXPECT_EQ(pSolver->GetObservationInfo(1)->GetUniqueID(), kWhatIfSolverObservationID);
    m.EnsurePredset(WS::Solver, kPCA);
    EXPECT_EQ(m.GetWhatIfDataset(), pSolver);
    // Only one what-if dataset is ever in the project.
    int nWhatIf = 0;
    for (int k = 1; k <= mProject.mpProject->GetNumDataSets(); ++k)
        if (const auto pInfo = mProject.mpProject->GetDataSetInfo(mProject.mpProject->GetDataSetNumber(k)))
            nWhatIf += (pInfo->GetDataType() & 0x80) != 0;
    EXPECT_EQ(nWhatIf, 1);
    // A value type after Solver: remade, the copies of the prediction set.
    m.EnsurePredset(WS::Offset, kPLS);
    EXPECT_EQ(m.GetWhatIfDataset()->SizeObservations(), 10);
    // Score and solver observations share their name, never their identifier.
    m.EnsurePredset(WS::Score, kPCA);
    EXPECT_EQ(m.GetWhatIfDataset()->GetObservationInfo(1)->GetUniqueID(), kWhatIfScoreObservationID);
    m.EnsurePredset(WS::Solver, kPLS);
    EXPECT_EQ(m.GetWhatIfDataset()->GetObservationInfo(1)->GetUniqueID(), kWhatIfSolverObservationID);
    EXPECT_EQ(m.GetWhatIfDataset()->GetObservationInfo(1)->GetUserID(1), "$Solution*");
    EXPECT_EQ(mProject.mpProject->GetObservations().GetObservationInfo(kWhatIfScoreObservationID)->GetUserID(1),
              "$Solution*");
}

TEST(WhatIfSolver, UnsetResponsesAimAtTheMidpointsOfTheirRange)
{
    // linnerud: Weight, Waist and Pulse on the three exercises; only Weight
    // gets a target.
    WhatIfProject p;
    const CsvTable linnerud(WhatIfTest::CapiFile("linnerud.csv"));
    auto pSet = p.AddDataSet(1, "linnerud", linnerud, 20);
    ASSERT_TRUE(p.FitModel(1, 1, ModelTypeE::OPLS, {4, 5, 6}, 3, 0));
    p.mpProject->SetDatasetAsPredSet(1, 1);
    ProjectTest::ScriptedSink sink; // the correlation warning of the solver
    WhatIfRegularManipulator m(p.mpProject, nullptr);
    auto pSource = std::make_shared<SolverDataSource>(p.mpProject, 1);
    auto pWeight = m.GenerateSettings(pSet->GetVarIDs()[4], WS::Solver, false, pSource);
    pWeight->SetOffset(1, 180.0f);
    WhatIfRegularManipulator::SettingsList settings{pWeight};
    ASSERT_TRUE(m.UpdatePredSet(nullptr, settings, *pSource, {}, true, nullptr));
    const NCDataMatrix<float> row = m.GetWhatIfDataset()->GetData(false, nullptr);
    ASSERT_EQ(row.SizeColumns(), 6);
    EXPECT_EQ(row[1][4], 180.0f);
    for (const int c : {5, 6}) {
        float lo = 1e30f, hi = -1e30f;
        for (const auto& r : linnerud.mRows) {
            lo = std::min(lo, r[static_cast<std::size_t>(c - 1)]);
            hi = std::max(hi, r[static_cast<std::size_t>(c - 1)]);
        }
        EXPECT_FLOAT_EQ(row[1][c], (lo + hi) * 0.5f) << c;
    }
    // The inputs found predict the three targets.
    NCDataMatrix<float> x(1, 3);
    NCIntegralVector<unsigned int, 0u> ids(3);
    for (int k = 1; k <= 3; ++k) {
        x(1, k, row[1][k]);
        ids(k) = pSet->GetVarIDs()[k];
    }
    const NCDataMatrix<float> y = p.PredictY(1, x, ids);
    ASSERT_EQ(y.SizeColumns(), 3);
    for (int c = 1; c <= 3; ++c)
        EXPECT_NEAR(y[1][c], row[1][c + 3], 0.05) << c;
}
// A qualitative response spreads over one Y column per class: without a
// target each of them, and the quantitative response after them, aims at
// the midpoint of its own training column, so that the solver meets no
// missing target and every target stands in its own column. A number
// of a quantitative response goes to its entry of E; a target given stays.
TEST(WhatIfSolver, UnsetClassColumnsAndTheResponsesAfterThemTakeTheirOwnMidpoints)
{
    constexpr unsigned int uSpecies = 11, uLength = 12, uWidth = 13;
    ColumnTerms terms;
    for (unsigned int level = 1; level <= 3; ++level) {
        const NCUIntVector settings{level};
        ASSERT_TRUE(terms.AppendTerm(ColumnTerm(NCUIntVector{uSpecies}, TermLagInfoVector(), &settings)));
    }
    ASSERT_TRUE(terms.AppendTerm(ColumnTerm(NCUIntVector{uLength}, TermLagInfoVector(), nullptr)));
    ASSERT_TRUE(terms.AppendTerm(ColumnTerm(NCUIntVector{uWidth}, TermLagInfoVector(), nullptr)));
    ASSERT_TRUE(terms[1].IsQualitative());
    ASSERT_FALSE(terms[4].IsQualitative());
    // Training rows: the class columns, Petal.Length from 1 to 6.9, the
    // width from 0.1 to 2.5.
    const float train[4][5] = {
        {1, 0, 0, 1.0f, 0.1f}, {0, 1, 0, 4.5f, 1.5f}, {0, 0, 1, 6.9f, 2.5f}, {0, 1, 0, 3.0f, 1.0f}};
    NCDataMatrix<float> Ytrain(4, 5);
    for (int r = 1; r <= 4; ++r)
        for (int c = 1; c <= 5; ++c)
            Ytrain(r, c, train[r - 1][c - 1]);
    const std::vector<unsigned int> yIds{uSpecies, uLength, uWidth};
    // The width has a target of its own.
    NCDataMatrix<float> Y(1, 5, -99.0f), E(1, 3, -99.0f);
    Y(1, 5, 2.0f);
    E(1, 3, 2.0f);
    WhatIfRegularManipulator::DefaultSolverTargets(terms, Ytrain, yIds, Y, E);
    const std::vector<float> expectedY{0.5f, 0.5f, 0.5f, (1.0f + 6.9f) * 0.5f, 2.0f};
    for (int j = 1; j <= 5; ++j)
        EXPECT_EQ(Y[1][j], expectedY[static_cast<std::size_t>(j - 1)]) << j;
    // The qualitative response has no number of its own in E.
    EXPECT_EQ(E[1][1], -99.0f);
    EXPECT_EQ(E[1][2], (1.0f + 6.9f) * 0.5f);
    EXPECT_EQ(E[1][3], 2.0f);
}

// A solver what-if on an OPLS model of gasoline whose responses are a grade
// of two classes (below and from the median octane), spread over two Y
// columns, and then the octane. A grade without a setting aims each class
// column at the midpoint of its own training column, 0.5, and the octane
// after it at its target; a grade setting fixes the class columns at 0 and
// 1. The inputs found predict those targets back; the row ends with the
// grade's and the octane's numbers.
TEST(WhatIfSolver, AQualitativeResponseAimsItsClassColumnsAtTheirTargets)
{
    WhatIfProject p;
    auto& project = *p.mpProject;
    const CsvTable gasoline(WhatIfTest::CapiFile("gasoline.csv"));
    const int N = 60, K = static_cast<int>(gasoline.mNames.size()); // octane and the NIR columns
    std::vector<float> octane;
    for (int r = 0; r < N; ++r)
        octane.push_back(gasoline.mRows[static_cast<std::size_t>(r)][0]);
    std::vector<float> sorted = octane;
    std::sort(sorted.begin(), sorted.end());
    const float median = sorted[N / 2];
    // Columns: the grade, then the table's columns.
    NCIntegralVector<unsigned int, 0u> ids(K + 1);
    for (int c = 1; c <= K + 1; ++c) {
        ids(c) = project.GenerateUniqueID();
        if (c == 1)
            project.GetVariables().AddVariable(
                std::make_unique<QualitativeVariableInfo>("grade", ids[c], NCStringVector({"low", "high"}), ""),
                nullptr);
        else
            project.GetVariables().AddVariable(
                std::make_unique<QuantitativeVariableInfo>(gasoline.mNames[static_cast<std::size_t>(c - 2)], ids[c], "",
                                                           -1, -1, VariableInfo::REGULAR_VARIABLE),
                nullptr);
    }
    ObservationInfoVector rows;
    NCDataMatrix<float> values(N, K + 1);
    for (int r = 1; r <= N; ++r) {
        rows.push_back(project.GetObservations().Add(
            std::make_unique<ObservationInfo>(
                std::vector<std::string>{gasoline.mRowNames[static_cast<std::size_t>(r - 1)]},
                project.GenerateUniqueID()),
            nullptr));
        values(r, 1, octane[static_cast<std::size_t>(r - 1)] < median ? 1.0f : 2.0f);
        for (int c = 2; c <= K + 1; ++c)
            values(r, c, gasoline.mRows[static_cast<std::size_t>(r - 1)][static_cast<std::size_t>(c - 2)]);
    }
    auto pSet = NCDataSet::Create(project.GetSelf(), "graded", 1, &values, std::move(rows), &ids, {1}, {1}, nullptr);
    project.SaveDataSet(pSet);
    ASSERT_TRUE(p.FitModel(1, 1, ModelTypeE::OPLS, {1, 2}, 3, 0));
    const auto pModel = std::dynamic_pointer_cast<NCO2PLSModel>(project.GetModel(1));
    ASSERT_NE(pModel, nullptr);
    const ColumnTerms& yTerms = *pModel->GetYTerms();
    ASSERT_EQ(yTerms.Size(), 3);
    EXPECT_TRUE(yTerms[1].IsQualitative());
    EXPECT_TRUE(yTerms[2].IsQualitative());
    EXPECT_FALSE(yTerms[3].IsQualitative());
    project.SetDatasetAsPredSet(1, 1);
    ProjectTest::ScriptedSink sink; // the correlation warning of the solver
    WhatIfRegularManipulator m(p.mpProject, nullptr);
    auto pSource = std::make_shared<SolverDataSource>(p.mpProject, 1);
    const float lo = sorted.front(), hi = sorted.back();
    struct Case
    {
        float fGrade;  // -99: no setting
        float fOctane; // -99: no setting
        std::vector<float> classes;
        float fOctaneAimed;
    };
    const std::vector<Case> cases{
        {-99.0f, 88.0f, {0.5f, 0.5f}, 88.0f},
        {2.0f, 88.0f, {0.0f, 1.0f}, 88.0f},
        {1.0f, -99.0f, {1.0f, 0.0f}, (lo + hi) * 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fGrade);
        WhatIfRegularManipulator::SettingsList settings;
        if (c.fGrade != -99.0f) {
            settings.push_back(m.GenerateSettings(ids[1], WS::Solver, false, pSource));
            settings.back()->SetOffset(1, c.fGrade);
        }
        if (c.fOctane != -99.0f) {
            settings.push_back(m.GenerateSettings(ids[2], WS::Solver, false, pSource));
            settings.back()->SetOffset(1, c.fOctane);
        }
        ASSERT_TRUE(m.UpdatePredSet(nullptr, settings, *pSource, {}, true, nullptr));
        // The NIR columns, then the grade and the octane.
        const NCDataMatrix<float> row = m.GetWhatIfDataset()->GetData(false, nullptr);
        ASSERT_EQ(row.SizeColumns(), K + 1);
        EXPECT_EQ(row[1][K], c.fGrade);
        EXPECT_EQ(row[1][K + 1], c.fOctaneAimed);
        NCDataMatrix<float> x(1, K - 1);
        NCIntegralVector<unsigned int, 0u> xIds(K - 1);
        for (int k = 1; k <= K - 1; ++k) {
            x(1, k, row[1][k]);
            xIds(k) = ids[k + 2];
        }
        const NCDataMatrix<float> y = p.PredictY(1, x, xIds);
        ASSERT_EQ(y.SizeColumns(), 3);
        EXPECT_NEAR(y[1][1], c.classes[0], 1e-3);
        EXPECT_NEAR(y[1][2], c.classes[1], 1e-3);
        EXPECT_NEAR(y[1][3], c.fOctaneAimed, 1e-2);
    }
}

// A request names source observations, what-if copies and identifiers that
// are neither: each copy stands for the source it was made from, unknown
// identifiers are passed over. Copied with a selection, the copy at a row
// belongs to a source at another position; the copies of an earlier
// analysis leave the set with their dataset and are then unknown.
TEST_F(DiabetesWhatIf, RequestedCopiesStandForTheirSources)
{
    ASSERT_TRUE(mFitted);
    WhatIfRegularManipulator m(mProject.mpProject, nullptr);
    auto pSource = std::make_shared<VariableDataSource>(mProject.mpProject, kPLS, nullptr);
    auto settings = FourSettings(m, pSource);
    ASSERT_TRUE(m.UpdatePredSet(nullptr, settings, *pSource, {VarID(3)}, false, nullptr));
    // Asks for every other copy from the last, unknown identifiers, the
    // source of the first copy and the last copy once more; the sources the
    // answer must hold. (A source without a copy is not one the request can
    // name.)
    const auto check = [&m](const std::vector<unsigned int>& unknown) {
        const auto pWhatIf = m.GetWhatIfDataset();
        ASSERT_NE(pWhatIf, nullptr);
        const ObservationInfoVector& copies = pWhatIf->GetObservationInfoVector();
        const ObservationInfoVector& sources = m.GetOriginalObservations();
        std::map<int, unsigned int> sourceOfRow;
        for (int k = 1; k <= sources.Size(); ++k)
            if (const int i = m.GetWhatIfObservationIndex(sources[k]->GetUniqueID()); i > 0)
                sourceOfRow[i] = sources[k]->GetUniqueID();
        ASSERT_EQ(static_cast<int>(sourceOfRow.size()), copies.Size());
        ASSERT_GE(copies.Size(), 2);
        std::vector<unsigned int> asked = unknown;
        std::set<unsigned int> expected;
        for (int i = copies.Size(); i >= 1; i -= 2) {
            asked.push_back(copies[i]->GetUniqueID());
            expected.insert(sourceOfRow.at(i));
        }
        asked.push_back(0x5EED0001u);
        asked.push_back(sourceOfRow.at(1));
        expected.insert(sourceOfRow.at(1));
        asked.push_back(copies[copies.Size()]->GetUniqueID());
        NCIntegralVector<unsigned int, 0u> ids(static_cast<int>(asked.size()));
        for (std::size_t k = 0; k < asked.size(); ++k)
            ids(static_cast<int>(k + 1)) = asked[k];
        std::set<unsigned int> found;
        for (const ObservationInfo* p : m.GetOriginalObsIDs(&ids))
            found.insert(p->GetUniqueID());
        EXPECT_EQ(found, expected);
        NCIntegralVector<unsigned int, 0u> none(1, 0x5EED0002u);
        EXPECT_TRUE(m.GetOriginalObsIDs(&none).empty());
    };
    {
        SCOPED_TRACE("every source copied");
        ASSERT_EQ(m.GetWhatIfDataset()->SizeObservations(), 10);
        check({});
    }
    std::vector<unsigned int> earlier;
    for (const ObservationInfo* p : m.GetWhatIfDataset()->GetObservationInfoVector().Infos())
        earlier.push_back(p->GetUniqueID());

    // Sources 4, 7 and 9 selected, then copied alone: their copies are rows
    // 1 to 3; source 1, not copied, is not named.
    const ObservationInfoVector sources = Set()->GetObservationInfoVector();
    NCIntegralVector<unsigned int, 0u> ids(3);
    ids(1) = sources[9]->GetUniqueID();
    ids(2) = sources[4]->GetUniqueID();
    ids(3) = sources[7]->GetUniqueID();
    ASSERT_TRUE(m.UpdatePredSet(&ids, settings, *pSource, {VarID(3)}, false, nullptr));
    m.CreateTemporaryDataset(m.GetWhatIfType(), kPLS);
    {
        SCOPED_TRACE("three sources copied");
        ASSERT_EQ(m.GetWhatIfDataset()->SizeObservations(), 3);
        EXPECT_EQ(m.GetWhatIfObservationIndex(sources[4]->GetUniqueID()), 1);
        EXPECT_EQ(m.GetWhatIfObservationIndex(sources[9]->GetUniqueID()), 3);
        std::vector<unsigned int> unknown = earlier;
        unknown.push_back(sources[1]->GetUniqueID());
        check(unknown);
    }
}

} // namespace kr_test_WhatIfManipulatorTest
