// Calibration transfers: the method registry, the checks before training,
// PDS, slope/bias and center/scale against numpy and scikit-learn references
// (tests/fixtures/plugin/gen_transfer_reference.py), script methods through
// counting stand-ins, summaries and the stored forms
// (tests/fixtures/plugin/gen_plugin_streams.py).
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <algorithm>

#include "FilterFixtures.h"
#include "ErrorOf.h"
#include "FilterStreamTestUtil.h"
#include "QuietProgress.h"
#include "SpectralTestProject.h"
#include "nc/dataset/DataContainerBase.h"
#include "nc/spectral/CalibrationTransfer.h"
#include "nc/spectral/CalibrationTransferMethods.h"
#include "utl/Exception.h"

namespace
{
using Sel = CalibrationTransfer::Selection;
using IDs = CalibrationTransfer::IDs;
const std::string kFile = "../plugin/transfer.txt";

NCDataMatrix<float> FromBlock(const std::string& name)
{
    const auto& b = FilterFixtures::Get(name, kFile);
    NCDataMatrix<float> m(b.rows, b.cols);
    for (int r = 1; r <= b.rows; ++r)
        for (int c = 1; c <= b.cols; ++c)
            m(r, c, static_cast<float>(b(r, c)));
    return m;
}

// A project with a parent (dataset 1) and a child (dataset 2) over their
// own variables, and new child data as prediction data.
struct Instruments
{
    std::shared_ptr<SpectralTestProject> project = SpectralTestProject::Make();
    IDs parentVars, childVars;
    std::shared_ptr<NCDataCollection> parent, child;

    Instruments(const NCDataMatrix<float>& P, const NCDataMatrix<float>& C)
    {
        parentVars = project->AddNumberedVariables(P.SizeColumns());
        childVars = project->AddNumberedVariables(C.SizeColumns());
        const auto parentRows = project->AddNumberedObservations(P.SizeRows());
        const auto childRows = project->AddNumberedObservations(C.SizeRows(), 100);
        parent = std::make_shared<NCDataCollection>(P, parentRows, parentVars, *project, 1, 1, "parent");
        child = std::make_shared<NCDataCollection>(C, childRows, childVars, *project, 1, 2, "child");
        project->AddDataset(1, "parent", parentVars)->mRows = parentRows;
        project->AddDataset(2, "child", childVars)->mRows = childRows;
    }
    static Instruments FromFixture() { return Instruments(FromBlock("parent"), FromBlock("child")); }

    std::unique_ptr<CalibrationTransfer> Train(const std::string& method, const CalibrationTransfer::Options& o,
                                               Sel pObs = {}, Sel cObs = {}, Sel pVars = {}, Sel cVars = {})
    {
        auto p = CalibrationTransfer::Create(method);
        EXPECT_NE(p, nullptr) << method;
        p->SetOptions(o);
        p->Setup(parent, child, pObs, cObs, pVars, cVars);
        return p;
    }
    // The transfer applied to child data: the parent variables' values.
    NCDataMatrix<float> Apply(const CalibrationTransfer& t, const NCDataMatrix<float>& newChild)
    {
        TestPrediction data(*project, newChild, childVars);
        data.mRows = project->AddNumberedObservations(newChild.SizeRows(), 1000 + ++miPredictions * 100);
        t.Transform(data);
        const NCDataMatrix<float> all = data.mValues;
        NCDataMatrix<float> out(all.SizeRows(), t.GetParentVarIDs().Size());
        for (int k = 1; k <= t.GetParentVarIDs().Size(); ++k) {
            int col = 0;
            for (int c = 1; c <= data.mIDs.Size(); ++c)
                if (data.mIDs[c] == t.GetParentVarIDs()[k])
                    col = c;
            EXPECT_GT(col, 0);
            for (int r = 1; r <= all.SizeRows(); ++r)
                out(r, k, col > 0 ? all[r][col] : -99.0f);
        }
        return out;
    }
    int miPredictions = 0;
};

// The transfer written to a stream (its bytes in rBytes) and read into rBack;
// false when the read fails.
bool ReadBack(CalibrationTransfer& t, CalibrationTransfer& rBack, std::string& rBytes)
{
    std::ostringstream os;
    os << t;
    rBytes = os.str();
    std::istringstream is(rBytes);
    is >> rBack;
    return !is.fail();
}

// Equal identifier lists.
bool Same(const NCIntegralVector<unsigned int, 0u>& a, const NCIntegralVector<unsigned int, 0u>& b)
{
    return a.Size() == b.Size() && std::equal(a.begin(), a.end(), b.begin());
}

NCDataMatrix<float> Small(const std::vector<std::vector<float>>& rows)
{
    return FilterFixtures::Matrix(rows);
}

// Six rows of ten variables: the parent's, or the child's (the parent
// scaled and shifted).
NCDataMatrix<float> SineRows(bool bChild)
{
    std::vector<std::vector<float>> rows;
    for (int r = 1; r <= 6; ++r) {
        rows.push_back({});
        for (int j = 1; j <= 10; ++j) {
            const float v = std::sin(0.3f * r * j) + 0.1f * j;
            rows.back().push_back(bChild ? 1.1f * v + 0.2f : v);
        }
    }
    return Small(rows);
}
} // namespace

TEST(CalibrationTransferRegistry, BuiltInMethodsThenTheHostsScripts)
{
    CalibrationTransfer::UpdateCalTransfers({});
    EXPECT_EQ(CalibrationTransfer::GetAvailable(),
              (std::vector<std::string>{"Piecewise direct standardization", "Slope and bias", "Center and scale"}));
    auto pMethod = std::make_shared<CalibrationTransfer::PluginMethod>();
    pMethod->mName = "align";
    pMethod->mPrefix = "lab";
    auto pBare = std::make_shared<CalibrationTransfer::PluginMethod>();
    pBare->mName = "shift";
    CalibrationTransfer::UpdateCalTransfers({pMethod, pBare});
    EXPECT_EQ(CalibrationTransfer::GetAvailable().size(), 5u);
    EXPECT_EQ(CalibrationTransfer::GetAvailable()[3], "lab.align");
    EXPECT_EQ(CalibrationTransfer::GetAvailable()[4], "shift");
    EXPECT_NE(CalibrationTransfer::Create("lab.align"), nullptr);
    EXPECT_EQ(CalibrationTransfer::Create(".shift"), nullptr);
    const auto pSlope = CalibrationTransfer::Create("Slope and bias");
    ASSERT_NE(pSlope, nullptr);
    EXPECT_EQ(pSlope->GetType(), CalibrationTransfer::eSlopeBias);
    EXPECT_EQ(CalibrationTransfer::Create("slope and bias"), nullptr);
    EXPECT_EQ(CalibrationTransfer::Create("Slope"), nullptr);
    // A null entry of the host's list is passed over; the others keep their order.
    CalibrationTransfer::UpdateCalTransfers({nullptr, pBare, nullptr});
    EXPECT_EQ(
        CalibrationTransfer::GetAvailable(),
        (std::vector<std::string>{"Piecewise direct standardization", "Slope and bias", "Center and scale", "shift"}));
    CalibrationTransfer::UpdateCalTransfers({});
    // No trust callback: no transfer is trusted.
    EXPECT_FALSE(pSlope->IsPluginTrusted(*SpectralTestProject::Make()));
}

// What each built-in method says of itself, its switches' defaults and
// descriptions, and that only exactly "Yes" turns a switch on.
TEST(CalibrationTransferRegistry, TheBuiltInMethodsDescribeThemselves)
{
    struct Case
    {
        const char* name;
        CalibrationTransfer::EType type;
        const char* description;
        bool bSameObservations;
        int iObservations;
        CalibrationTransfer::Options defaults;
        std::map<std::string, std::string> switchHelp;
    };
    const std::vector<Case> cases = {
        {"Piecewise direct standardization",
         CalibrationTransfer::ePDS,
         "Transfer weights are calculated by fitting a PLS model on a moving window. ",
         true,
         2,
         {{"Components", "2"}, {"Window size", "3"}},
         {}},
        {"Slope and bias",
         CalibrationTransfer::eSlopeBias,
         "Adjust for a difference in slope, bias and optionally range between the child and parent data.",
         false,
         1,
         {{"Adjust overall range", "No"}},
         {{"Adjust overall range",
           "Adjust the overall range (the average standard deviation of all columns) to match the parent."}}},
        {"Center and scale",
         CalibrationTransfer::eCenter,
         "Align data and subtract the drift in average and scale of each variable.",
         false,
         1,
         {{"Center", "Yes"}, {"Scale", "No"}},
         {{"Center", "Adjust the mean of each variable to match the parent data."},
          {"Scale", "Adjust the standard deviation of each variable to match the parent data."}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto t = CalibrationTransfer::Create(c.name);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->GetType(), c.type);
        EXPECT_EQ(t->GetFullName(), c.name);
        EXPECT_EQ(t->GetDescription(), c.description);
        EXPECT_EQ(t->GetRequiresTheSameObservations(), c.bSameObservations);
        EXPECT_EQ(t->GetRequiredObservations(), c.iObservations);
        EXPECT_EQ(t->GetPythonCode(), "");
        EXPECT_EQ(t->GetOptions(), c.defaults);
        if (c.switchHelp.empty())
            continue;
        for (const auto& [strName, strHelp] : c.switchHelp) {
            const auto info = t->GetOptionInfo(strName);
            EXPECT_EQ(info.mDescription, strHelp);
            EXPECT_EQ(info.mType, 1);
            EXPECT_EQ(info.mAllowedValues, (std::vector<std::string>{"Yes", "No"}));
            EXPECT_EQ(info.miMinValue, INT32_MIN);
        }
        const auto other = t->GetOptionInfo("other");
        EXPECT_EQ(other.mDescription, "");
        EXPECT_EQ(other.mAllowedValues, (std::vector<std::string>{"Yes", "No"}));
        EXPECT_EQ(other.miMinValue, INT32_MIN);
        // Every switch on; then "yes" (any other text) turns the first one
        // off and leaves the others as they are.
        CalibrationTransfer::Options on;
        for (const auto& [strName, strHelp] : c.switchHelp)
            on[strName] = "Yes";
        t->SetOptions(on);
        EXPECT_EQ(t->GetOptions(), on);
        const std::string first = c.switchHelp.begin()->first;
        t->SetOptions({{first, "yes"}, {"unknown", "Yes"}});
        CalibrationTransfer::Options expected = on;
        expected[first] = "No";
        EXPECT_EQ(t->GetOptions(), expected);
    }
}

TEST(CalibrationTransferSetup, RefusesSelectionsBeforeTraining)
{
    Instruments in(Small({{1, 2, 3}, {2, 3, 5}, {3, 5, 4}}), Small({{2, 3, 4}, {3, 4, 6}, {4, 6, 5}}));
    struct Case
    {
        const char* method;
        Sel pObs, cObs, pVars, cVars;
        const char* error;
    };
    const std::vector<Case> cases = {
        {"Slope and bias",
         {0},
         {1},
         {},
         {},
         "Selected parent observation must be between 1 and the number of observations."},
        {"Slope and bias",
         {-2},
         {1},
         {},
         {},
         "Selected parent observation must be between 1 and the number of observations."},
        {"Slope and bias",
         {4},
         {1},
         {},
         {},
         "Selected parent observation must be between 1 and the number of observations."},
        {"Slope and bias",
         {},
         {9},
         {},
         {},
         "Selected child observation must be between 1 and the number of observations."},
        {"Slope and bias", {}, {}, {1, 2}, {}, "The variables in the child and parent does not match."},
        {"Slope and bias", {}, {}, {1, 2}, {-1, -1}, "No child variables are included."},
        {"Slope and bias", {}, {}, {-1, -1, 3}, {1, 2, 3}, "At most one parent variable can be missing."},
        {"Slope and bias",
         {},
         {},
         {1, 7},
         {1, 2},
         "Selected variables must be -1 or between 1 and the number of variables."},
        {"Piecewise direct standardization",
         {1, 2},
         {},
         {},
         {},
         "The observations in the child and parent does not match."},
        // The pairing checks come before the range checks of the other lists.
        {"Slope and bias", {}, {}, {1, 7}, {1}, "The variables in the child and parent does not match."},
        {"Slope and bias", {}, {}, {1, 7}, {-1, -1}, "No child variables are included."},
        {"Piecewise direct standardization",
         {1, 2},
         {9},
         {},
         {},
         "The observations in the child and parent does not match."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        auto t = CalibrationTransfer::Create(c.method);
        EXPECT_EQ(ErrorOf([&] { t->Setup(in.parent, in.child, c.pObs, c.cObs, c.pVars, c.cVars); }), c.error);
        EXPECT_EQ(t->GetParentDataSet(), -1);
        EXPECT_EQ(t->GetParentVarIDs().Size(), 0);
    }
    // Different observation counts train for the unpaired methods.
    auto t = in.Train("Center and scale", {}, {1, 2}, {});
    EXPECT_EQ(t->GetParentObsIDs().Size(), 2);
    EXPECT_EQ(t->GetChildObsIDs().Size(), 3);
    EXPECT_EQ(t->GetParentDataSet(), 1);
    EXPECT_EQ(t->GetChildDataSet(), 2);
    // Positions and -1 mixed: the -1 pair carries the unknown identifier and missing values.
    auto mixed = in.Train("Center and scale", {}, {}, {}, {1, 2, 3}, {1, -1, 3});
    EXPECT_EQ(mixed->GetChildVarIDs()[2], UNIQUEID_UNKNOWN);
    const auto out = in.Apply(*mixed, Small({{2, 3, 4}}));
    EXPECT_EQ(out[1][2], -99.0f);
    // A failing method keeps an earlier training's records.
    auto slope = in.Train("Slope and bias", {});
    EXPECT_EQ(ErrorOf([&] { slope->Setup(in.parent, in.child, {}, {}, {2}, {2}); }),
              "Slope/bias could not be calculated.");
    EXPECT_EQ(slope->GetParentVarIDs().Size(), 3);
}

// Partial selections are listed as runs of names; a non-spectral child of a
// spectral parent is listed against the parent's variables; a deleted
// dataset is named by its number and lists nothing.
TEST(CalibrationTransferSummary, RunsOfNamesAndDatasetsThatAreGone)
{
    Instruments in(Small({{1, 2, 3, 4, 5}, {2, 3, 5, 4, 1}, {3, 5, 4, 1, 2}}),
                   Small({{2, 3, 4, 5, 6}, {3, 4, 6, 5, 2}, {4, 6, 5, 2, 3}}));
    auto t = in.Train("Center and scale", {}, {1, 2}, {1, 3}, {1, 2, 3, 5}, {1, 2, 3, 5});
    const std::string head = "Method: Center and scale\nOptions: Center = Yes, Scale = No\n\n";
    EXPECT_EQ(t->GetSummary(*in.project),
              head + "Parent dataset: parent\n    Observations: 1, 2\n    Variables: v1 - v3, v5\n\n"
                     "Child dataset: child\n    Observations: 100, 102\n    Variables: v1 - v3, v5\n\n");
    in.project->mInfos[2]->miDataType = NCDataContainerBase::eRegular;
    EXPECT_EQ(t->GetSummary(*in.project),
              head + "Parent dataset: parent\n    Observations: 1, 2\n    Variables: v1 - v3, v5\n\n"
                     "Child dataset: child\n    Observations: 100, 102\n    Variables: \n\n");
    in.project->mInfos.erase(1);
    EXPECT_EQ(t->GetSummary(*in.project),
              head + "Parent dataset: DS1\n    Observations: \n    Variables: \n\n"
                     "Child dataset: child\n    Observations: 100, 102\n    Variables: v1 - v3, v5\n\n");
}

TEST(PDSTransfer, WindowPredictionsEqualScikitLearnOnGasoline)
{
    auto in = Instruments::FromFixture();
    const auto newChild = FromBlock("newchild");
    auto t = in.Train("Piecewise direct standardization", {{"Window size", "5"}, {"Components", "2"}});
    FilterFixtures::ExpectNear(in.Apply(*t, newChild), FilterFixtures::Get("pds_w5_a2", kFile), 1e-4);
    // 0 components: child - child mean + parent mean.
    auto mean = in.Train("Piecewise direct standardization", {{"Components", "0"}});
    FilterFixtures::ExpectNear(in.Apply(*mean, newChild), FilterFixtures::Get("pds_a0", kFile), 1e-6);
    // The summary names the datasets and says "All" for full selections.
    const std::string summary = t->GetSummary(*in.project);
    EXPECT_EQ(summary.substr(0, summary.find("Child")),
              "Method: Piecewise direct standardization\nOptions: Components = 2, Window size = 5\n\n"
              "Parent dataset: parent\n    Observations: All\n    Variables: All\n\n");
}

TEST(PDSTransfer, OptionsEdgesAndRefusals)
{
    auto pds = CalibrationTransfer::Create("Piecewise direct standardization");
    EXPECT_EQ(pds->GetOptions().at("Components"), "2");
    EXPECT_EQ(pds->GetOptions().at("Window size"), "3");
    EXPECT_EQ(pds->GetOptionInfo("Window size").miMinValue, 1);
    EXPECT_EQ(pds->GetOptionInfo("other").miMinValue, INT32_MIN);
    for (const char* bad : {"4", "0", "-3", "abc"})
        EXPECT_EQ(ErrorOf([&] {
                      pds->SetOptions({{"Window size", bad}});
                  }),
                  "The window size should be an odd number greater than zero.")
            << bad;
    for (const char* bad : {"-1", "two"})
        EXPECT_EQ(ErrorOf([&] {
                      pds->SetOptions({{"Components", bad}});
                  }),
                  "The number of components must be greater than or equal to zero.")
            << bad;
    // A valid "Components" stays set when "Window size" then fails.
    EXPECT_EQ(ErrorOf([&] {
                  pds->SetOptions({{"Components", "1"}, {"Window size", "2"}});
              }),
              "The window size should be an odd number greater than zero.");
    EXPECT_EQ(pds->GetOptions().at("Components"), "1");

    Instruments in(SineRows(false), SineRows(true));
    const auto X = SineRows(true);
    // Window 5 over 10 variables: models at 3..8, the ends filled from the
    // first and last windows.
    auto t = in.Train("Piecewise direct standardization", {{"Window size", "5"}, {"Components", "1"}});
    const auto* pMethod = dynamic_cast<const PDSCalibrationTransfer*>(t->GetImpl());
    ASSERT_NE(pMethod, nullptr);
    for (int i = 1; i <= 10; ++i)
        EXPECT_EQ(pMethod->mWeights[static_cast<size_t>(i - 1)].SizeRows() > 0, i >= 3 && i <= 8) << i;
    const auto out = in.Apply(*t, X);
    for (int j = 1; j <= 10; ++j)
        EXPECT_NE(out[1][j], -99.0f) << j;
    // Window 1: one one-variable model each.
    auto one = in.Train("Piecewise direct standardization", {{"Window size", "1"}});
    const auto* pOne = dynamic_cast<const PDSCalibrationTransfer*>(one->GetImpl());
    for (const auto& W : pOne->mWeights)
        EXPECT_EQ(W.SizeRows(), 1);
    // Fewer variables than the window: every value missing.
    auto wide = in.Train("Piecewise direct standardization", {{"Window size", "11"}});
    EXPECT_EQ(in.Apply(*wide, X).GetNumMisVal(), 6 * 10);
    // A window changed after training, and an untrained transfer, are refused.
    t->SetOptions({{"Window size", "3"}});
    EXPECT_EQ(ErrorOf([&] { in.Apply(*t, X); }),
              "The window size was changed after the calibration transfer was trained; train it again.");
    auto fresh = CalibrationTransfer::Create("Piecewise direct standardization");
    EXPECT_EQ(ErrorOf([&] { in.Apply(*fresh, X); }), "The calibration transfer has not been trained.");
}

namespace
{
// A progress that asks to stop from its fourth question on.
struct TrainingStopAfterThree : QuietProgress
{
    static inline int checks = 0;
    bool IsBreakPressed() override { return ++checks > 3; }
};

NCProgressFactory::ProgressPtr MakeTrainingStopper(const std::string&, float, float, bool, bool, bool,
                                                   const std::string&)
{
    return std::make_unique<TrainingStopAfterThree>();
}
} // namespace

// Cancelling the training: the abort message, the windows fitted before it
// kept by the method, and the transfer's records of an earlier training
// left as they were.
TEST(PDSTransfer, CancelledTrainingKeepsTheWindowsBeforeIt)
{
    Instruments in(SineRows(false), SineRows(true));
    auto t = in.Train("Piecewise direct standardization", {{"Components", "1"}}, {}, {}, {1, 2, 3, 4, 5, 6, 7, 8, 9},
                      {1, 2, 3, 4, 5, 6, 7, 8, 9});
    ASSERT_EQ(t->GetParentVarIDs().Size(), 9);
    const auto previous = NCProgressFactory::SetFactory(&MakeTrainingStopper);
    TrainingStopAfterThree::checks = 0;
    const std::string error = ErrorOf([&] { t->Setup(in.parent, in.child, {}, {}, {}, {}); });
    NCProgressFactory::SetFactory(previous);
    EXPECT_EQ(error, "Training of calibration transfer aborted.");
    const auto* pMethod = dynamic_cast<const PDSCalibrationTransfer*>(t->GetImpl());
    ASSERT_NE(pMethod, nullptr);
    ASSERT_EQ(pMethod->mWeights.size(), 10u);
    // Windows 2 to 5 were fitted before the fourth question stopped it.
    for (int i = 1; i <= 10; ++i)
        EXPECT_EQ(pMethod->mWeights[static_cast<size_t>(i - 1)].SizeRows() > 0, i >= 2 && i <= 5) << i;
    EXPECT_EQ(t->GetParentVarIDs().Size(), 9);
}

TEST(SlopeBiasTransfer, EqualsNumpyPooledPolyfit)
{
    auto in = Instruments::FromFixture();
    const auto& ref = FilterFixtures::Get("slopebias", kFile);
    auto t = in.Train("Slope and bias", {});
    const auto* pMethod = dynamic_cast<const SlopeBiasCalibrationTransfer*>(t->GetImpl());
    ASSERT_NE(pMethod, nullptr);
    EXPECT_NEAR(pMethod->mdSlope, ref(1, 1), 1e-9);
    EXPECT_NEAR(pMethod->mdBias, ref(1, 2), 1e-7);
    auto range = in.Train("Slope and bias", {{"Adjust overall range", "Yes"}});
    const auto* pRange = dynamic_cast<const SlopeBiasCalibrationTransfer*>(range->GetImpl());
    EXPECT_NEAR(pRange->mdSlope, ref(1, 3), 1e-8);
    EXPECT_NEAR(pRange->mdBias, ref(1, 4), 1e-6);
    FilterFixtures::ExpectNear(in.Apply(*range, FromBlock("newchild")), FilterFixtures::Get("sb_range", kFile), 1e-5);

    // Child = parent + c: slope 0, bias c, and the transform removes c.
    Instruments shifted(Small({{1, 2, 4}, {3, 1, 2}}), Small({{3.5f, 4.5f, 6.5f}, {5.5f, 3.5f, 4.5f}}));
    auto shift = shifted.Train("Slope and bias", {});
    const auto* pShift = dynamic_cast<const SlopeBiasCalibrationTransfer*>(shift->GetImpl());
    EXPECT_NEAR(pShift->mdSlope, 0.0, 1e-12);
    EXPECT_NEAR(pShift->mdBias, 2.5, 1e-12);
    EXPECT_EQ(shifted.Apply(*shift, Small({{3.5f, 4.5f, 6.5f}}))[1][3], 4.0f);
    // Untrained: the method passes the child values through.
    EXPECT_EQ(FilterFixtures::Row(SlopeBiasCalibrationTransfer().TransformMatrix(Small({{7, 8, 9}})), 1),
              (std::vector<float>{7, 8, 9}));
}

// The overall range adjusted onto a parent without spread: the ratio is
// infinite and the child values collapse to their column means, in training
// and in use, and the transfer is stored and read back with it. A child
// without spread has no range to adjust (its ratio 0 would divide by 0).
TEST(SlopeBiasTransfer, RangesWithoutSpread)
{
    const auto flat = Small({{1, 2, 4}, {1, 2, 4}});
    const auto spread = Small({{2, 3, 6}, {4, 5, 8}});
    Instruments in(flat, spread);
    auto t = in.Train("Slope and bias", {{"Adjust overall range", "Yes"}});
    const auto* pMethod = dynamic_cast<const SlopeBiasCalibrationTransfer*>(t->GetImpl());
    ASSERT_NE(pMethod, nullptr);
    EXPECT_EQ(pMethod->mdRangeRatio, std::numeric_limits<double>::infinity());
    // The child's line is that of its means 3, 4, 7; the parent's that of 1, 2, 4.
    double dChildSlope = 0, dChildIntercept = 0, dParentSlope = 0, dParentIntercept = 0;
    ASSERT_TRUE(SlopeBiasCalibrationTransfer::FitLine(Small({{3, 4, 7}}), dChildSlope, dChildIntercept));
    ASSERT_TRUE(SlopeBiasCalibrationTransfer::FitLine(flat, dParentSlope, dParentIntercept));
    EXPECT_NEAR(pMethod->mdSlope, dChildSlope - dParentSlope, 1e-12);
    EXPECT_NEAR(pMethod->mdBias, dChildIntercept - dParentIntercept, 1e-12);
    CalibrationTransfer back;
    std::string bytes;
    ASSERT_TRUE(ReadBack(*t, back, bytes));
    const std::vector<float> means{3, 4, 7};
    for (const CalibrationTransfer* pTransfer : {t.get(), &back}) {
        const auto out = in.Apply(*pTransfer, Small({{0, 9, 1}}));
        for (int c = 1; c <= 3; ++c)
            EXPECT_NEAR(out[1][c], means[static_cast<size_t>(c - 1)] - (c * pMethod->mdSlope + pMethod->mdBias), 1e-5)
                << c;
    }
    Instruments still(spread, flat);
    auto u = still.Train("Slope and bias", {{"Adjust overall range", "Yes"}});
    const auto* pStill = dynamic_cast<const SlopeBiasCalibrationTransfer*>(u->GetImpl());
    ASSERT_NE(pStill, nullptr);
    EXPECT_EQ(pStill->mdRangeRatio, -99.0);
    EXPECT_TRUE(std::isfinite(pStill->mdSlope));
}

// A training with the range adjustment that fails in its line fits (every
// present value in one column) leaves the transfer as the last training
// made it: its range ratio and child means belong with its slope and bias.
TEST(SlopeBiasTransfer, AFailedTrainingKeepsTheRangeOfTheLastOne)
{
    constexpr float M = -99.0f;
    Instruments in(Small({{1, 2, 3}, {3, 4, 5}, {1, M, M}, {9, M, M}}),
                   Small({{2, 4, 6}, {6, 8, 10}, {1, M, M}, {2, M, M}}));
    auto t = in.Train("Slope and bias", {{"Adjust overall range", "Yes"}}, {1, 2}, {1, 2});
    const auto* pMethod = dynamic_cast<const SlopeBiasCalibrationTransfer*>(t->GetImpl());
    ASSERT_NE(pMethod, nullptr);
    auto childMeans = [pMethod] {
        std::vector<float> v;
        for (int i = 1; i <= pMethod->mChildMeans.Size(); ++i)
            v.push_back(pMethod->mChildMeans[i]);
        return v;
    };
    const double dRatio = pMethod->mdRangeRatio;
    const std::vector<float> means = childMeans();
    EXPECT_EQ(dRatio, 2.0);
    EXPECT_EQ(means, (std::vector<float>{4, 6, 8}));
    const auto before = FilterFixtures::Row(in.Apply(*t, Small({{5, 6, 7}})), 1);
    EXPECT_EQ(ErrorOf([&] {
                  t->Setup(in.parent, in.child, {3, 4}, {3, 4}, {}, {});
              }),
              "Slope/bias could not be calculated.");
    EXPECT_EQ(pMethod->mdRangeRatio, dRatio);
    EXPECT_EQ(childMeans(), means);
    EXPECT_EQ(FilterFixtures::Row(in.Apply(*t, Small({{5, 6, 7}})), 1), before);
}

// A line whose slope reaches the largest float cannot be trained, whichever
// instrument it belongs to: -3e38 and 3e38 in two columns rise by 6e38.
TEST(SlopeBiasTransfer, ASlopeReachingTheLargestFloatFailsTheTraining)
{
    const NCDataMatrix<float> huge = Small({{-3e38f, 3e38f}});
    const NCDataMatrix<float> plain = Small({{1, 2}});
    for (const bool bHugeParent : {true, false}) {
        Instruments in(bHugeParent ? huge : plain, bHugeParent ? plain : huge);
        EXPECT_EQ(ErrorOf([&] { in.Train("Slope and bias", {}); }), "Slope/bias could not be calculated.")
            << bHugeParent;
    }
    // A slope of 2e38 is still below it and trains.
    Instruments in(Small({{-1e38f, 1e38f}}), plain);
    auto t = in.Train("Slope and bias", {});
    const auto* pMethod = dynamic_cast<const SlopeBiasCalibrationTransfer*>(t->GetImpl());
    ASSERT_NE(pMethod, nullptr);
    EXPECT_NEAR(pMethod->mdSlope, 1.0 - 2e38, 1e31);
}

// Child = parent + a + b j (same shape, same missing values): slope b,
// bias a, and the transform gives the parent values back.
TEST(SlopeBiasTransfer, ALinearDriftIsTheSlopeAndBias)
{
    const std::vector<std::vector<float>> parent = {{1, 2, 4, -99}, {3, 1, 2, 5}, {2, 2, 6, 1}};
    std::vector<std::vector<float>> child = parent;
    for (auto& row : child)
        for (std::size_t j = 0; j < row.size(); ++j)
            if (row[j] != -99.0f)
                row[j] += 0.5f + 0.25f * static_cast<float>(j + 1);
    Instruments in(Small(parent), Small(child));
    auto t = in.Train("Slope and bias", {});
    const auto* pMethod = dynamic_cast<const SlopeBiasCalibrationTransfer*>(t->GetImpl());
    ASSERT_NE(pMethod, nullptr);
    EXPECT_NEAR(pMethod->mdSlope, 0.25, 1e-12);
    EXPECT_NEAR(pMethod->mdBias, 0.5, 1e-12);
    const auto out = in.Apply(*t, Small({child[1]}));
    for (int j = 1; j <= 4; ++j)
        EXPECT_FLOAT_EQ(out[1][j], parent[1][static_cast<std::size_t>(j - 1)]) << j;
}

TEST(CenterScaleTransfer, EqualsNumpyMeansAndStandardDeviations)
{
    auto in = Instruments::FromFixture();
    const auto& ref = FilterFixtures::Get("center", kFile);
    auto t = in.Train("Center and scale", {{"Scale", "Yes"}});
    const auto* pMethod = dynamic_cast<const CenteringCalibrationTransfer*>(t->GetImpl());
    ASSERT_NE(pMethod, nullptr);
    for (int c = 1; c <= ref.cols; ++c) {
        EXPECT_NEAR(pMethod->mParentOffsets[c], ref(1, c), 1e-6);
        EXPECT_NEAR(pMethod->mChildOffsets[c], ref(2, c), 1e-6);
        EXPECT_NEAR(pMethod->mScales[c], ref(3, c), 1e-5 * ref(3, c));
    }
    FilterFixtures::ExpectNear(in.Apply(*t, FromBlock("newchild")), FilterFixtures::Get("center_scale", kFile), 1e-5);

    // A child column without spread gets a missing scale and stays unscaled;
    // an all-missing column stays missing.
    Instruments flat(Small({{1, 2, -99}, {3, 6, -99}}), Small({{5, 1, -99}, {5, 2, -99}}));
    auto scaled = flat.Train("Center and scale", {{"Scale", "Yes"}, {"Center", "No"}});
    const auto* pFlat = dynamic_cast<const CenteringCalibrationTransfer*>(scaled->GetImpl());
    EXPECT_EQ(pFlat->mScales[1], -99.0f);
    EXPECT_EQ(pFlat->mScales[3], -99.0f);
    const auto out = flat.Apply(*scaled, Small({{7, 3, -99}}));
    EXPECT_EQ(out[1][1], 7.0f);
    EXPECT_FLOAT_EQ(out[1][2], 1.5f + (3.0f - 1.5f) * 4.0f);
    EXPECT_EQ(out[1][3], -99.0f);
    // Both switches off copy the child values.
    auto off = flat.Train("Center and scale", {{"Center", "No"}});
    EXPECT_EQ(flat.Apply(*off, Small({{7, 3, 1}}))[1][2], 3.0f);
    // Scale switched on after training, and an untrained transfer, are refused.
    off->SetOptions({{"Scale", "Yes"}});
    EXPECT_EQ(ErrorOf([&] {
                  flat.Apply(*off, Small({{7, 3, 1}}));
              }),
              "Scaling was switched on after the calibration transfer was trained; train it again.");
    EXPECT_EQ(ErrorOf([&] {
                  CenteringCalibrationTransfer().TransformMatrix(Small({{7, 3, 1}}));
              }),
              "The calibration transfer has not been trained.");
}

namespace
{
struct ScriptHost
{
    int setups = 0;
    int transforms = 0;
    int initialised = 0;
    IDs childSeen;
    IDs parentSeen;
    int rowsBack = -1;

    std::shared_ptr<CalibrationTransfer::PluginMethod> Method()
    {
        auto p = std::make_shared<CalibrationTransfer::PluginMethod>();
        p->mName = "align";
        p->mPrefix = "lab";
        p->mPythonCode = "def f(x):\n    return x\n";
        p->mbRequiresTheSameObservations = false;
        p->mSetupFunction = [this](CalibrationTransfer::Container pParent, CalibrationTransfer::Container pChild,
                                   const CalibrationTransfer::Options&) {
            ++setups;
            parentSeen = pParent->GetVarIDs();
            childSeen = pChild->GetVarIDs();
            return std::make_unique<CalibrationTransfer::Pickled>("abc", 3, false);
        };
        p->mTransformFunction = Transform();
        return p;
    }
    CalibrationTransfer::ScriptTransform Transform()
    {
        return [this](CalibrationTransfer::Container pData, const CalibrationTransfer::Pickled*) {
            ++transforms;
            NCDataMatrix<float> X = pData->GetData(false, nullptr);
            if (rowsBack >= 0)
                X.Resize(rowsBack, X.SizeColumns());
            return X;
        };
    }
};

struct TrustTransfers
{
    explicit TrustTransfers(CalibrationTransfer::PluginInitializer init)
    {
        CalibrationTransfer::SetPluginInitializer(
            std::move(init), [](const CalibrationTransfer&, const DatasetProjectServices&) { return true; });
    }
    ~TrustTransfers() { CalibrationTransfer::SetPluginInitializer(nullptr, nullptr); }
};
} // namespace

TEST(ScriptTransfer, RunsTheHostsFunctionsOnlyWhenTrusted)
{
    ScriptHost host;
    CalibrationTransfer::UpdateCalTransfers({host.Method()});
    Instruments in(Small({{1, 2, 3}, {2, 3, 5}}), Small({{2, 3, 4}, {3, 4, 6}}));
    auto t = CalibrationTransfer::Create("lab.align");
    ASSERT_NE(t, nullptr);
    // No trust callback: nothing runs.
    EXPECT_EQ(ErrorOf([&] { t->Setup(in.parent, in.child, {}, {}, {}, {}); }),
              "Unable to load a plugin filter (lab.align)");
    EXPECT_EQ(host.setups + host.transforms, 0);

    TrustTransfers trust(nullptr);
    t->SetOptions({{"a", "1"}});
    t->SetOptions({{"b", "2"}});
    EXPECT_EQ(t->GetOptions(), (CalibrationTransfer::Options{{"b", "2"}}));
    // Copying an untrained transfer works; a trained one refuses.
    EXPECT_NO_THROW(CalibrationTransfer copy(*t));
    t->Setup(in.parent, in.child, {}, {}, {}, {});
    EXPECT_EQ(host.setups, 1);
    EXPECT_TRUE(Same(host.childSeen, in.parentVars));
    EXPECT_TRUE(Same(host.parentSeen, in.parentVars));
    EXPECT_EQ(ErrorOf([&] { CalibrationTransfer copy(*t); }),
              "Internal error: Clone is not implemented for trained transfers.");
    EXPECT_EQ(in.Apply(*t, Small({{5, 6, 7}}))[1][3], 7.0f);
    EXPECT_EQ(host.transforms, 1);
    // A result of another shape is refused.
    host.rowsBack = 0;
    EXPECT_EQ(ErrorOf([&] {
                  in.Apply(*t, Small({{5, 6, 7}}));
              }),
              "The calibration transfer lab.align returned 0 x 3 values where 1 x 3 were expected.");
    EXPECT_NE(t->GetSummary(*in.project).find("Code: \n\ndef f(x):\n    return x\n\n\n"), std::string::npos);
    CalibrationTransfer::UpdateCalTransfers({});
}

TEST(ScriptTransfer, ReadBackTransfersNeedTheInitializer)
{
    const auto bytes = FilterStreams::Golden("../plugin/transfer_plugin_v1.bin");
    CalibrationTransfer t;
    {
        std::istringstream is(bytes);
        is >> t;
        ASSERT_FALSE(is.fail());
    }
    EXPECT_EQ(t.GetFullName(), "lab.align");
    EXPECT_EQ(t.GetDescription(), "Aligns spectra.");
    EXPECT_FALSE(t.GetRequiresTheSameObservations());
    EXPECT_TRUE(t.GetOptions().empty());
    std::ostringstream os;
    os << t;
    EXPECT_EQ(os.str(), bytes);

    Instruments in(Small({{1, 2, 3}}), Small({{2, 3, 4}}));
    // The frame's identifiers of the file are not the project's; the
    // transform sees missing columns, which is enough here.
    TrustTransfers noInitializer(nullptr);
    TestPrediction data(*in.project, Small({{1, 2, 3}}), in.childVars);
    data.mRows = in.project->AddNumberedObservations(1, 500);
    EXPECT_EQ(ErrorOf([&] { t.Transform(data); }), "Unable to load a plugin filter (lab.align)");
    ScriptHost host;
    TrustTransfers withInitializer(
        [&](const DatasetProjectServices&, const std::string& code, const std::string& name) {
            ++host.initialised;
            EXPECT_EQ(code, "def f(x):\n    return x\n");
            EXPECT_EQ(name, "align");
            return host.Transform();
        });
    t.Transform(data);
    t.Transform(data);
    EXPECT_EQ(host.initialised, 1);
    EXPECT_EQ(host.transforms, 2);
}

TEST(CalibrationTransferStreams, GoldenBytesRoundTripsAndRefusals)
{
    for (const char* name : {"transfer_slopebias_v1.bin", "transfer_center_v1.bin", "transfer_pds_untrained_v1.bin"}) {
        SCOPED_TRACE(name);
        const auto bytes = FilterStreams::Golden(std::string("../plugin/") + name);
        CalibrationTransfer t;
        std::istringstream is(bytes);
        is >> t;
        ASSERT_FALSE(is.fail());
        EXPECT_EQ(t.GetParentVarIDs().Size(), 3);
        EXPECT_EQ(t.GetChildDataSet(), 2);
        std::ostringstream os;
        os << t;
        EXPECT_EQ(os.str(), bytes);
    }
    for (const char* name : {"transfer_center_badscales.bin", "transfer_pds_even_window.bin",
                             "transfer_pds_overcount.bin", "transfer_unknown_method.bin"}) {
        CalibrationTransfer t;
        std::istringstream is(FilterStreams::Golden(std::string("../plugin/") + name));
        EXPECT_EQ(t.GetType(), CalibrationTransfer::ePDS) << name;
        is >> t;
        EXPECT_TRUE(is.fail()) << name;
        // Only an unknown method name leaves the type unknown.
        EXPECT_EQ(t.GetType() == CalibrationTransfer::eUnknown, std::string(name) == "transfer_unknown_method.bin")
            << name;
    }
    // A trained PDS round-trips byte for byte and transforms alike.
    auto in = Instruments::FromFixture();
    auto pds = in.Train("Piecewise direct standardization", {{"Window size", "5"}});
    CalibrationTransfer back;
    std::string stored;
    ASSERT_TRUE(ReadBack(*pds, back, stored));
    std::ostringstream again;
    again << back;
    EXPECT_EQ(again.str(), stored);
    const auto newChild = FromBlock("newchild");
    const auto a = in.Apply(*pds, newChild);
    const auto b = in.Apply(back, newChild);
    EXPECT_EQ(FilterFixtures::Row(a, 3), FilterFixtures::Row(b, 3));
    // Every byte of a stored transfer changed in turn: read or refused, cleanly.
    const auto bytes = FilterStreams::Golden("../plugin/transfer_center_v1.bin");
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::string damaged = bytes;
        damaged[i] = static_cast<char>(damaged[i] ^ 0x5A);
        CalibrationTransfer t;
        std::istringstream in2(damaged);
        try {
            in2 >> t;
        } catch (const Exception&) {
        }
    }
}
