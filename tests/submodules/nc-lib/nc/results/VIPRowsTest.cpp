// Every VIP row of the result catalogue keeps the rules it states, read
// through the generic path on gasoline (R pls): a PLS model of octane with
// three components and an OPLS model fitted by the O2PLS method (one
// predictive and two orthogonal components), both cross-validated. Names
// by the row's labels, the full-model rule, the family, the jack-knife
// divisor n/(n-1), the interval's rule shared with the coefficients and its
// default component, and the lag-profile form.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "nc/mat/DataMatrix.h"
#include "nc/model/ModelOptions.h"
#include "nc/model/O2PLSModel.h"
#include "nc/model/PredictiveModel.h"
#include "nc/model/ProjectionModel.h"
#include "nc/results/GetProjectData.h"
#include "nc/results/ProjectData.h"
#include "nc/results/ResultCatalogue.h"
#include "nc/util/NCError.h"
#include "nc/workset/ColumnTerm.h"

#include "submodules/nc-lib/nc/model/StreamEdit.h"
#include "submodules/nc-lib/nc/project/ModelTablesProject.h"
#include "ResultTableText.h"

using namespace ProjectTest;
using ResultCatalogue::VIP;

namespace
{
using List = GetProjectData::IntegerList;

class VIPRows : public ::testing::Test, public ModelTablesProject
{
protected:
    static constexpr int kOPLS = 3;

    VIPRows() { Fit(kOPLS, 1, ModelTypeE::OPLS, {1}, 2); }

    GetProjectData Accessor() const { return GetProjectData(*mpProject); }

    std::unique_ptr<ProjectData> Table(VIP e, int iModel, int iComponent, const List* pList = nullptr) const
    {
        return Accessor().GetVIPQuantity(e, iModel, iComponent, pList, TriState::No);
    }
};
} // namespace

TEST_F(VIPRows, EveryRowNamesItsRowsByItsLabel)
{
    ASSERT_NE(std::dynamic_pointer_cast<const NCO2PLSModel>(mModels.at(kOPLS)), nullptr);
    const List listed{3, 1};
    const List rounds{1, 3};
    struct Case
    {
        VIP e;
        int iModel;
        int iComponent;
        const List* pList;
        std::vector<std::string> names;
    };
    const std::vector<Case> cases{
        {VIP::Total, kPLS, 0, nullptr, {"M1.VIP[1]", "M1.VIP[2]", "M1.VIP[3]"}},
        {VIP::Total, kPLS, 0, &listed, {"M1.VIP[3]", "M1.VIP[1]"}},
        // One total VIP on a model fitted by the O2PLS method, named by A and
        // both orthogonal counts.
        {VIP::Total, kOPLS, 0, nullptr, {"M3.VIP[1+2+0]"}},
        {VIP::Predictive, kOPLS, 0, nullptr, {"M3.VIPpred"}},
        {VIP::Orthogonal, kOPLS, 0, nullptr, {"M3.VIPorth"}},
        {VIP::Rounds, kPLS, 2, &rounds, {"M1.VIP[2]cv[1]", "M1.VIP[2]cv[3]"}},
        {VIP::Rounds, kOPLS, 1, &rounds, {"M3.VIP[1]cv[1]", "M3.VIP[1]cv[3]"}},
        {VIP::RoundError, kPLS, 2, nullptr, {"M1.VIP[2]cvSE"}},
        {VIP::RoundError, kOPLS, 1, nullptr, {"M3.VIP[1]cvSE"}},
        // The interval's default: component 0 stands for A.
        {VIP::Interval, kPLS, 0, nullptr, {"M1.VIPCI[3]"}},
        {VIP::Interval, kOPLS, 0, nullptr, {"M3.VIPCI[1]"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.names.front());
        const auto pTable = Table(c.e, c.iModel, c.iComponent, c.pList);
        EXPECT_EQ(RowNames(*pTable), c.names);
        ASSERT_EQ(pTable->mData.SizeRows(), static_cast<int>(c.names.size()));
        // Columns: the X terms of the model, every row with a value.
        const int K = mModels.at(c.iModel)->SizeXTerms();
        ASSERT_EQ(pTable->mData.SizeColumns(), K);
        for (int r = 1; r <= pTable->mData.SizeRows(); ++r)
            for (int k = 1; k <= K; ++k)
                EXPECT_NE(pTable->mData[r][k], -99.0f) << r << " " << k;
    }
    // A listed component reads the row of the full table, bit for bit.
    const auto pAll = Table(VIP::Total, kPLS, 0);
    const auto pListed = Table(VIP::Total, kPLS, 0, &listed);
    EXPECT_EQ(Row(*pListed, 1), Row(*pAll, 3));
    EXPECT_EQ(Row(*pListed, 2), Row(*pAll, 1));
}

TEST_F(VIPRows, TheFullModelRuleAndTheFamilyRefuseWhatTheRowsDoNotHold)
{
    const std::string full = "OPLS models have a VIP for the full model only (component 1).";
    const List two{2};
    const List four{4};
    const List oneAndTwo{1, 2};
    struct Case
    {
        VIP e;
        int iModel;
        int iComponent;
        const List* pList;
        std::string message;
    };
    const std::vector<Case> cases{
        {VIP::Total, kOPLS, 0, &two, full},
        {VIP::Total, kOPLS, 0, &oneAndTwo, full},
        // A PLS model has every component up to A, and no other.
        {VIP::Total, kPLS, 0, &two, "no error"},
        {VIP::Rounds, kPLS, 1, nullptr, "no error"},
        {VIP::Total, kPLS, 0, &four, "Component out of range (4).\nModel 1 has 3 components."},
        // The rows without components belong to the O2PLS family; a model
        // without predictions of Y has no VIP.
        {VIP::Predictive, kPLS, 0, nullptr, "Model 1 is not an OPLS model"},
        {VIP::Orthogonal, kPLS, 0, nullptr, "Model 1 is not an OPLS model"},
        {VIP::Total, kPCA, 0, nullptr, "Model 2 is not a PLS model."},
        {VIP::Interval, kPCA, 0, nullptr, "Model 2 is not a PLS model."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.e));
        EXPECT_EQ(Message([&] { Table(c.e, c.iModel, c.iComponent, c.pList); }), c.message);
    }
}

// A model fitted by the O2PLS method has one total VIP per round: the
// rounds, their error and interval of any component are those of A, named
// with the component asked for.
TEST_F(VIPRows, RoundRowsOfAnO2PLSFitAreTheTotalVIPForEveryComponent)
{
    const int A = mModels.at(kOPLS)->GetComponents();
    ASSERT_EQ(A, 1);
    struct Case
    {
        VIP e;
        std::string first;
    };
    for (const Case& c : {Case{VIP::Rounds, "M3.VIP[2]cv[1]"}, Case{VIP::RoundError, "M3.VIP[2]cvSE"},
                          Case{VIP::Interval, "M3.VIPCI[2]"}}) {
        SCOPED_TRACE(c.first);
        const auto pFull = Table(c.e, kOPLS, A);
        const auto pOther = Table(c.e, kOPLS, A + 1);
        EXPECT_EQ(RowNames(*pOther).front(), c.first);
        ASSERT_GE(pFull->mData.SizeRows(), 1);
        ASSERT_EQ(pOther->mData.SizeRows(), pFull->mData.SizeRows());
        for (int r = 1; r <= pFull->mData.SizeRows(); ++r)
            EXPECT_EQ(Row(*pOther, r), Row(*pFull, r)) << r;
    }
}

TEST_F(VIPRows, TheErrorDividesByTheRoundsAndTheIntervalTakesTheCoefficientsRule)
{
    for (const int iModel : {kPLS, kOPLS}) {
        SCOPED_TRACE(iModel);
        const int A = mModels.at(iModel)->GetComponents();
        const auto pRounds = Table(VIP::Rounds, iModel, A);
        const auto pError = Table(VIP::RoundError, iModel, A);
        const int n = pRounds->mData.SizeRows();
        ASSERT_GE(n, 2);
        // The rounds of the cross-validated loadings are the rounds of the set.
        ASSERT_EQ(static_cast<int>(Accessor().GetMatrix().GetcvSEDF(iModel, A)) + 1, n);
        // sqrt(sum (v - mean)^2 / (n / (n - 1))) per column, in double.
        for (int k = 1; k <= pRounds->mData.SizeColumns(); ++k) {
            double m = 0.0, ss = 0.0;
            for (int r = 1; r <= n; ++r)
                m += pRounds->mData[r][k];
            m /= n;
            for (int r = 1; r <= n; ++r)
                ss += (pRounds->mData[r][k] - m) * (pRounds->mData[r][k] - m);
            const double se = std::sqrt(ss * (n - 1.0) / n);
            EXPECT_NEAR(pError->mData[1][k], se, 1e-4 * se + 1e-7) << k;
        }
        // The interval of component 0 is that of A, bit for bit; each cell
        // is the error times the t value the coefficients' interval of the
        // same component uses.
        const auto pInterval = Table(VIP::Interval, iModel, 0);
        EXPECT_EQ(Row(*pInterval, 1), Row(*Table(VIP::Interval, iModel, A), 1));
        const ColumnTerm& y = (*std::dynamic_pointer_cast<const PredictiveModel>(mModels.at(iModel))->GetYTerms())[1];
        const auto pCoefficientError = Accessor().GetCoefficientsCenterdScaledcvSE(iModel, A, y, TriState::No);
        const auto pCoefficientInterval = Accessor().GetCoefficientsCenterdScaledCI(iModel, A, nullptr, TriState::No);
        const double t = pCoefficientInterval->mData[1][2] / pCoefficientError->mData[1][2];
        ASSERT_GT(t, 1.0);
        for (int k = 1; k <= pError->mData.SizeColumns(); ++k)
            EXPECT_NEAR(pInterval->mData[1][k], t * pError->mData[1][k], 1e-5 * t * pError->mData[1][k]) << k;
    }
}

TEST_F(VIPRows, IntervalsShareTheCoefficientsLevelRuleAndRefusals)
{
    auto setLevel = [&](float fLevel) {
        // The confidence level of the intervals, not the probability level
        // of the critical limits.
        NCModelOptions o = mModels.at(kOPLS)->GetModelOptions();
        o.mfSecondConfidenceLevel = fLevel;
        mModels.at(kOPLS)->SetModelOptions(&o);
    };
    const int K = mModels.at(kOPLS)->SizeXTerms();
    // A level outside [0, 1] has the t value 0: every cell of both
    // intervals is zero. A level of 1 has no finite t value: every cell of
    // both is missing.
    struct Level
    {
        float fLevel;
        float fCell;
    };
    for (const Level& l : {Level{1.5f, 0.0f}, Level{-0.2f, 0.0f}, Level{1.0f, -99.0f}}) {
        setLevel(l.fLevel);
        EXPECT_EQ(Row(*Table(VIP::Interval, kOPLS, 0), 1), std::vector<float>(static_cast<std::size_t>(K), l.fCell))
            << l.fLevel;
        const std::vector<float> coefficients =
            Row(*Accessor().GetCoefficientsCenterdScaledCI(kOPLS, 1, nullptr, TriState::No), 1);
        EXPECT_EQ(coefficients, std::vector<float>(coefficients.size(), l.fCell)) << l.fLevel;
    }
    // Level 0: neither interval exists; each row says so in its own text.
    setLevel(0.0f);
    EXPECT_EQ(Message([&] { Table(VIP::Interval, kOPLS, 0); }),
              "Can not calculate VIP (cross-validation) for model 3.\nNo cross-validation parameters are available.");
    EXPECT_EQ(Message([&] { Accessor().GetCoefficientsCenterdScaledCI(kOPLS, 1, nullptr, TriState::No); }),
              "Can not calculate jack-knifed regression coefficients for model 3.\nNo jack-knifed parameters are "
              "available.");
}

// A stored model whose cross-validated loadings hold a single round has no
// jack-knife spread: n / (n - 1) cannot be formed. Its VIP standard error
// and interval are no rows (the table is refused, as for a model without
// sets), not rows of zeros that would claim a spread of nothing.
TEST_F(VIPRows, OneRoundGivesNoJackKnifeErrorOrInterval)
{
    const auto pModel = std::dynamic_pointer_cast<ProjectionModel>(mModels.at(kPLS));
    ASSERT_NE(pModel, nullptr);
    const int A = pModel->GetComponents();
    ASSERT_GT(pModel->GetCVStdDevDF(A), 1.0f);
    // The loadings of every component from the first round alone.
    std::vector<std::shared_ptr<NCDataMatrix<float>>> oneRound;
    for (int a = 1; a <= A; ++a)
        oneRound.push_back(
            std::make_shared<NCDataMatrix<float>>(pModel->GetPCVSet(a, TriState::No).GetRowSubMatrix(1, 1)));
    std::ostringstream sets(std::ios::binary);
    ProjectionModel::WriteMatrixVector(sets, &oneRound);
    ASSERT_TRUE(StreamEdit::ReadWithItem(static_cast<UStreamBase&>(*pModel), 28, 20, sets.str()));
    ASSERT_EQ(A, pModel->GetComponents());
    ASSERT_EQ(0.0f, pModel->GetCVStdDevDF(A));
    ASSERT_GE(pModel->GetCVRounds(), 1);
    // The rounds of the VIP are still there; their spread is not.
    EXPECT_GE(Table(VIP::Rounds, kPLS, A)->mData.SizeRows(), 2);
    for (const VIP e : {VIP::RoundError, VIP::Interval})
        EXPECT_EQ(Message([&] { Table(e, kPLS, A); }), "Could not create data.") << static_cast<int>(e);
}

TEST_F(VIPRows, TheLagFormReadsTheRowsValuesAtTheTermsVersions)
{
    struct Case
    {
        VIP e;
        int iModel;
        int iComponent;
        const char* szName;
    };
    const std::vector<Case> cases{
        {VIP::Total, kPLS, 2, "M1.VIPLag[2]"},
        {VIP::Total, kOPLS, 1, "M3.VIPLag[1+2+0]"},
        {VIP::Predictive, kOPLS, 0, "M3.VIPpredLag"},
        {VIP::Orthogonal, kOPLS, 0, "M3.VIPorthLag"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        const auto pModel = std::dynamic_pointer_cast<const ProjectionModel>(mModels.at(c.iModel));
        ASSERT_NE(pModel, nullptr);
        const int k = 5;
        const ColumnTerm& x = (*pModel->GetXTerms())[k];
        const auto pLag = Accessor().GetVIPLagQuantity(c.e, c.iModel, c.iComponent, x);
        ASSERT_EQ(pLag->mData.SizeRows(), 1);
        // An unlagged term: its one version, the row's value at its position.
        ASSERT_EQ(pLag->mData.SizeColumns(), 1);
        const List one{c.iComponent};
        const auto pRow = Table(c.e, c.iModel, c.iComponent, c.e == VIP::Total ? &one : nullptr);
        EXPECT_EQ(pLag->mData[1][1], pRow->mData[1][k]);
        const std::string strName = RowNames(*pLag).at(0);
        EXPECT_EQ(strName.rfind(std::string(c.szName) + "(", 0), 0u) << strName;
    }
}
