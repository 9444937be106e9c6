// The inverse solver on OPLS models of R pls's gasoline (octane on 401 NIR
// wavelengths), of linnerud and of oliveoil, against numpy, R pls and R
// quadprog references (tests/fixtures/whatif/gen_whatif_fixtures.py).
#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../../../ThrownError.h"
#include "WhatIfProject.h"
#include "nc/model/ModelInfo.h"
#include "nc/model/ModelOptions.h"
#include "nc/analyses/Solver.h"
#include "nc/analyses/WhatIfDataSource.h"
#include "nc/mat/quadprog++/QuadProg++.h"
#include "nc/mat/statistics.h"
#include "nc/util/NCError.h"
#include "utl/Precondition.h"

using ProjectTest::CsvTable;
using WhatIfTest::Ref;
using WhatIfTest::WhatIfProject;

namespace
{
struct GasolineSolver : ::testing::Test
{
    static constexpr int kOPLS = 1;
    GasolineSolver() : mTable(WhatIfTest::DataFile("gasoline401.csv"))
    {
        mSet = mProject.AddDataSet(1, "gasoline", mTable, 60);
        mFitted = mProject.FitModel(kOPLS, 1, ModelTypeE::OPLS, {1}, 1, 2);
    }
    // X columns 2..402 of the dataset, in the model's term order.
    NCIntegralVector<unsigned int, 0u> XIDs() const
    {
        NCIntegralVector<unsigned int, 0u> ids(401);
        for (int k = 1; k <= 401; ++k)
            ids(k) = mSet->GetVarIDs()[k + 1];
        return ids;
    }
    NCDataMatrix<float> Target(float y) const { return NCDataMatrix<float>(1, 1, y); }

    WhatIfProject mProject;
    CsvTable mTable;
    std::shared_ptr<NCDataSet> mSet;
    bool mFitted = false;
};

void ExpectRowNear(const NCDataMatrix<float>& row, const std::vector<double>& ref, double tol)
{
    ASSERT_EQ(row.SizeColumns(), static_cast<int>(ref.size()));
    double worst = 0.0, scale = 0.0;
    for (std::size_t k = 0; k < ref.size(); ++k) {
        worst = std::max(worst, std::fabs(row[1][static_cast<int>(k + 1)] - ref[k]));
        scale = std::max(scale, std::fabs(ref[k]));
    }
    EXPECT_LE(worst, tol * scale);
}
} // namespace

TEST_F(GasolineSolver, ModelPredictsAsPlsrWithOneMoreComponent)
{
    ASSERT_TRUE(mFitted);
    NCDataMatrix<float> rows(5, 401);
    for (int r = 1; r <= 5; ++r)
        for (int k = 1; k <= 401; ++k)
            rows(r, k, mTable.mRows[static_cast<std::size_t>(r - 1)][static_cast<std::size_t>(k)]);
    const NCDataMatrix<float> y = mProject.PredictY(kOPLS, rows, XIDs());
    ASSERT_EQ(y.SizeRows(), 5);
    for (int r = 1; r <= 5; ++r)
        EXPECT_NEAR(y[r][1], Ref("gas_plsr_pred")[static_cast<std::size_t>(r - 1)], 2e-3);
}

TEST_F(GasolineSolver, FreeSolutionReconstructsTheTargetAndIsPredictedBack)
{
    ASSERT_TRUE(mFitted);
    Solver solver(*mProject.mpProject, kOPLS);
    ASSERT_TRUE(solver.HasModel());
    bool forced = true;
    const auto pRow = solver.Solve(Target(88.0f), {}, true, forced);
    ASSERT_NE(pRow, nullptr);
    EXPECT_FALSE(forced);
    ExpectRowNear(*pRow, Ref("gas_free"), 1e-3);
    const NCDataMatrix<float> y = mProject.PredictY(kOPLS, *pRow, XIDs());
    ASSERT_EQ(y.SizeRows(), 1);
    EXPECT_NEAR(y[1][1], 88.0, 1e-3);
}

TEST_F(GasolineSolver, FixedColumnsFollowTheQuadraticProgramme)
{
    ASSERT_TRUE(mFitted);
    Solver solver(*mProject.mpProject, kOPLS);
    std::map<unsigned int, float> fixed;
    for (int i = 0; i < 2; ++i)
        fixed[XIDs()[static_cast<int>(Ref("gas_fixed_cols")[static_cast<std::size_t>(i)])]] =
            static_cast<float>(Ref("gas_fixed_values")[static_cast<std::size_t>(i)]);
    bool forced = true;
    const auto pRow = solver.Solve(Target(88.0f), fixed, true, forced);
    ASSERT_NE(pRow, nullptr);
    // numpy's KKT solve and R solve.QP agree; the row equals both.
    ExpectRowNear(*pRow, Ref("gas_qp"), 2e-3);
    ExpectRowNear(*pRow, Ref("gas_kkt"), 2e-3);
    // The fixed values are taken exactly, and the prediction is the target.
    EXPECT_EQ((*pRow)[1][100], static_cast<float>(Ref("gas_fixed_values")[0]));
    EXPECT_EQ((*pRow)[1][300], static_cast<float>(Ref("gas_fixed_values")[1]));
    EXPECT_NEAR(mProject.PredictY(kOPLS, *pRow, XIDs())[1][1], 88.0, 2e-3);
}

namespace
{
// The programme of a row rX (model units) without constrained columns, set
// up from the model's matrices with every intermediate stored as S (sums in
// double): t = W* rX', xhat = P' t, F = I - Wo*' Po, G = F F' + ridge, g0 =
// -(xhat' F'), and W* z = t; then solved.
template <typename S>
quadprogpp::Vector<double> ProgrammeSetUpIn(const NCO2PLSModel& model, const NCDataMatrix<float>& rX)
{
    const int A = model.GetComponents(), Ao = model.GetXSideOrthogonalComponents(), K = rX.SizeColumns();
    const NCDataMatrix<float> Ws = model.GetWStar(TriState::No), P = model.GetP(TriState::No);
    const NCDataMatrix<float> Po = model.GetPo(TriState::No), WoS = model.GetWoStar(TriState::No);
    const auto at = [K](int i, int j) { return static_cast<std::size_t>((i - 1) * K + (j - 1)); };
    // A product of two factors, as the matrix products form it in S.
    const auto prod = [](S x, S y) { return static_cast<double>(x * y); };
    std::vector<S> t(static_cast<std::size_t>(A)), xhat(static_cast<std::size_t>(K));
    std::vector<S> F(static_cast<std::size_t>(K * K)), G(F.size());
    for (int a = 1; a <= A; ++a) {
        double sum = 0.0;
        for (int k = 1; k <= K; ++k)
            sum += prod(Ws[a][k], rX[1][k]);
        t[static_cast<std::size_t>(a - 1)] = static_cast<S>(sum);
    }
    for (int k = 1; k <= K; ++k) {
        double sum = 0.0;
        for (int a = 1; a <= A; ++a)
            sum += prod(P[a][k], t[static_cast<std::size_t>(a - 1)]);
        xhat[static_cast<std::size_t>(k - 1)] = static_cast<S>(sum);
    }
    for (int i = 1; i <= K; ++i)
        for (int j = 1; j <= K; ++j) {
            double sum = 0.0;
            for (int a = 1; a <= Ao; ++a)
                sum += prod(WoS[a][i], Po[a][j]);
            F[at(i, j)] = static_cast<S>(i == j ? 1 : 0) - static_cast<S>(sum);
        }
    quadprogpp::Matrix<double> Gq(static_cast<unsigned int>(K), static_cast<unsigned int>(K));
    quadprogpp::Vector<double> g0(static_cast<unsigned int>(K));
    double scale = 1.0;
    for (int i = 1; i <= K; ++i) {
        double sumG0 = 0.0;
        for (int k = 1; k <= K; ++k)
            sumG0 += prod(xhat[static_cast<std::size_t>(k - 1)], F[at(i, k)]);
        g0[static_cast<unsigned int>(i - 1)] = -static_cast<double>(static_cast<S>(sumG0));
        for (int j = 1; j <= K; ++j) {
            double sum = 0.0;
            for (int k = 1; k <= K; ++k)
                sum += prod(F[at(i, k)], F[at(j, k)]);
            Gq[static_cast<unsigned int>(i - 1)][static_cast<unsigned int>(j - 1)] = static_cast<S>(sum);
        }
        scale = std::max(scale, std::fabs(Gq[static_cast<unsigned int>(i - 1)][static_cast<unsigned int>(i - 1)]));
    }
    for (unsigned int i = 0; i < static_cast<unsigned int>(K); ++i)
        Gq[i][i] += 1e-8 * scale;
    quadprogpp::Matrix<double> CE(0.0, static_cast<unsigned int>(K), static_cast<unsigned int>(A));
    quadprogpp::Vector<double> ce0(0.0, static_cast<unsigned int>(A));
    for (int a = 1; a <= A; ++a) {
        for (int k = 1; k <= K; ++k)
            CE[static_cast<unsigned int>(k - 1)][static_cast<unsigned int>(a - 1)] = Ws[a][k];
        ce0[static_cast<unsigned int>(a - 1)] = -static_cast<double>(t[static_cast<std::size_t>(a - 1)]);
    }
    const quadprogpp::Matrix<double> CI(0.0, static_cast<unsigned int>(K), 1);
    const quadprogpp::Vector<double> ci0(0.0, 1);
    quadprogpp::Vector<double> x;
    (void)quadprogpp::solve_quadprog(Gq, g0, CE, ce0, CI, ci0, x, nullptr);
    return x;
}
} // namespace

// The programme is set up in single precision: its answer is that of the
// single-precision set-up bit for bit, which the double-precision set-up of
// the same row misses.
TEST_F(GasolineSolver, TheProgrammeIsSetUpInSinglePrecision)
{
    ASSERT_TRUE(mFitted);
    Solver solver(*mProject.mpProject, kOPLS);
    const auto pModel = std::dynamic_pointer_cast<NCO2PLSModel>(mProject.mpProject->GetModel(kOPLS));
    ASSERT_NE(pModel, nullptr);
    ASSERT_EQ(pModel->GetXSideOrthogonalComponents(), 2);
    const auto pPipe = mProject.mpProject->GetPSPipe(kOPLS);
    ASSERT_NE(pPipe, nullptr);
    // A row of the data, and a constraint for the response only: no column
    // is fixed, the programme keeps the scores and takes the closest row.
    NCDataMatrix<float> rX(1, 401);
    for (int k = 1; k <= 401; ++k)
        rX(1, k, mTable.mRows[7][static_cast<std::size_t>(k)] - mTable.mRows[3][static_cast<std::size_t>(k)]);
    const NCDataMatrix<float> z = solver.ApplyConstraints({{mSet->GetVarIDs()[1], 88.0f}}, rX, *pPipe);
    ASSERT_EQ(z.SizeColumns(), 401);
    const quadprogpp::Vector<double> single = ProgrammeSetUpIn<float>(*pModel, rX);
    const quadprogpp::Vector<double> dbl = ProgrammeSetUpIn<double>(*pModel, rX);
    ASSERT_EQ(single.size(), 401u);
    ASSERT_EQ(dbl.size(), 401u);
    int offSingle = 0, offDouble = 0;
    for (int k = 1; k <= 401; ++k) {
        offSingle += z[1][k] != static_cast<float>(single[static_cast<unsigned int>(k - 1)]);
        offDouble += z[1][k] != static_cast<float>(dbl[static_cast<unsigned int>(k - 1)]);
    }
    EXPECT_EQ(offSingle, 0);
    EXPECT_GT(offDouble, 0);
}

TEST_F(GasolineSolver, ScoreLimitUsesTheFQuantileAndPullsOntoTheEllipse)
{
    ASSERT_TRUE(mFitted);
    const auto pModel = std::dynamic_pointer_cast<NCO2PLSModel>(mProject.mpProject->GetModel(kOPLS));
    ASSERT_NE(pModel, nullptr);
    NCDataVector<float> var;
    pModel->GetTVariance(var, nullptr, nullptr);
    const double F = Ref("f_ppf_095_2_58")[0];
    const double N = 60.0;
    const double limit = std::sqrt(F * var[1] * 2.0 * (N - 1) / (N - 2));
    const float mean = pModel->GetTMean()[1];
    NCDataMatrix<float> onLimit(1, 1, static_cast<float>(mean + 0.999 * limit));
    EXPECT_FALSE(ForceIncideModel(*pModel, onLimit));
    NCDataMatrix<float> twice(1, 1, static_cast<float>(mean + 2.0 * limit));
    EXPECT_TRUE(ForceIncideModel(*pModel, twice));
    EXPECT_NEAR(twice[1][1], mean + limit, 1e-4 * limit);

    // A target far outside: pulled unless outside values are allowed.
    Solver solver(*mProject.mpProject, kOPLS);
    bool forced = false;
    ASSERT_NE(solver.Solve(Target(200.0f), {}, false, forced), nullptr);
    EXPECT_TRUE(forced);
    ASSERT_NE(solver.Solve(Target(200.0f), {}, true, forced), nullptr);
    EXPECT_FALSE(forced);

    // A confidence level outside (0, 1) gives no finite limit: no pull, no NaN.
    NCModelOptions options = pModel->GetModelOptions();
    const float fKept = options.mfConfidenceLevel;
    const_cast<NCModelOptions&>(pModel->GetModelOptions()).mfConfidenceLevel = 1.5f;
    NCDataMatrix<float> far(1, 1, static_cast<float>(mean + 5.0 * limit));
    EXPECT_FALSE(ForceIncideModel(*pModel, far));
    EXPECT_EQ(far[1][1], static_cast<float>(mean + 5.0 * limit));
    const_cast<NCModelOptions&>(pModel->GetModelOptions()).mfConfidenceLevel = fKept;
}

TEST_F(GasolineSolver, CallerErrorsAreReportedAndBrokenContractsAsserted)
{
    ASSERT_TRUE(mFitted);
    auto pSolver = std::make_unique<Solver>(*mProject.mpProject, kOPLS);
    bool forced = false;
    // Two targets for a one-response model, a missing target.
    EXPECT_THROW(pSolver->Solve(NCDataMatrix<float>(1, 2, 1.0f), {}, true, forced), NCError);
    EXPECT_THROW(pSolver->Solve(Target(-99.0f), {}, true, forced), NCError);
    // The programme corrects one row of the model's width: another row
    // breaks its precondition.
    const auto pPipe = mProject.mpProject->GetPSPipe(kOPLS);
    ASSERT_NE(pPipe, nullptr);
    const auto broken = [&](const NCDataMatrix<float>& row) {
        try {
            pSolver->ApplyConstraints({{XIDs()[1], 1.0f}}, row, *pPipe);
        } catch (const PreconditionViolation& v) {
            EXPECT_EQ(v.Source(), "submodules/nc-lib/nc/project/Solver");
            return v.Condition();
        } catch (...) {
            return std::string("another exception");
        }
        return std::string("no exception");
    };
    EXPECT_EQ(broken(NCDataMatrix<float>(1, 3, 0.0f)), "rX.SizeColumns() == K");
    EXPECT_EQ(broken(NCDataMatrix<float>(2, 401, 0.0f)), "rX.SizeRows() == 1");
    // The levels are read from a row of one column per term.
    try {
        (void)Solver::GetQualitativeConstraints(NCDataMatrix<float>(1, 3, 0.0f), *pPipe,
                                                mProject.mpProject->GetProjectionModel(kOPLS)->GetXTerms());
        ADD_FAILURE() << "no exception";
    } catch (const PreconditionViolation& v) {
        EXPECT_EQ(v.Condition(), "rX.SizeColumns() == pTerms->Size()");
        EXPECT_EQ(v.Source(), "submodules/nc-lib/nc/project/Solver");
    }
    // A missing value in the row would enter the programme as the number -99.
    NCDataMatrix<float> gap(1, 401, 0.0f);
    gap(1, 7, -99.0f);
    EXPECT_EQ(ThrownText<NCError>([&] {
                  pSolver->ApplyConstraints({{XIDs()[1], 1.0f}}, gap, *pPipe);
              }),
              "The row to correct has missing values.");
    // A constrained value with no model-unit form (the missing value) would
    // pin its column to the number -99.
    EXPECT_EQ(ThrownText<NCError>([&] {
                  pSolver->ApplyConstraints({{XIDs()[5], 0.5f}, {XIDs()[9], -99.0f}}, NCDataMatrix<float>(1, 401, 0.0f),
                                            *pPipe);
              }),
              "A constrained value cannot be brought into model units.");
    // Fewer free columns than predictive components: all 401 fixed.
    std::map<unsigned int, float> all;
    for (int k = 1; k <= 401; ++k)
        all[XIDs()[k]] = 0.0f;
    EXPECT_EQ(ThrownText<Exception>([&] { pSolver->ApplyConstraints(all, NCDataMatrix<float>(1, 401, 0.0f), *pPipe); }),
              "Too many constraints.");
    // The solver outlives its project: an error, not freed memory.
    mProject.mModels.clear();
    mSet.reset();
    mProject.mpProject.reset();
    EXPECT_THROW(pSolver->Solve(Target(88.0f), {}, true, forced), NCError);
}

TEST(Solver, ValidationMessagesEndWithALineFeed)
{
    WhatIfProject p;
    const CsvTable linnerud(WhatIfTest::CapiFile("linnerud.csv"));
    p.AddDataSet(1, "linnerud", linnerud, 20);
    // Columns: Chins, Situps, Jumps, Weight, Waist, Pulse.
    ASSERT_TRUE(p.FitModel(1, 1, ModelTypeE::OPLS, {4, 5, 6}, 3, 0));
    ASSERT_TRUE(p.FitModel(2, 1, ModelTypeE::PLS, {4}, 2));
    ASSERT_TRUE(p.FitModel(3, 1, ModelTypeE::OPLS, {4, 5, 6}, 1, 0));

    std::string message;
    EXPECT_TRUE(Solver::ValidateModel(*p.mpProject, 1, message));
    EXPECT_EQ(message, "The correlation between y-variables Weight and Waist is too high.");
    message.clear();
    EXPECT_FALSE(Solver::ValidateModel(*p.mpProject, 2, message));
    EXPECT_EQ(message, "An OPLS model is required\n");
    message.clear();
    EXPECT_FALSE(Solver::ValidateModel(*p.mpProject, 3, message));
    EXPECT_EQ(message, "At least as many predictive components as Y-variables are required, remove Y's if they are "
                       "correlated or add a component.\n");
    message.clear();
    EXPECT_FALSE(Solver::ValidateModel(*p.mpProject, 9, message));
    EXPECT_EQ(message, "Unknown model\n");
    // A warning is only looked for when the caller's text is empty.
    message = "x";
    EXPECT_TRUE(Solver::ValidateModel(*p.mpProject, 1, message));
    EXPECT_EQ(message, "");

    // The constructor throws the text and informs the user of the warning.
    ProjectTest::ScriptedSink sink;
    EXPECT_EQ(ThrownText<Exception>([&] { Solver s(*p.mpProject, 3); }),
              "At least as many predictive components as Y-variables are required, remove Y's if they are correlated "
              "or add a component.\n");
    Solver ok(*p.mpProject, 1);
    ASSERT_EQ(sink.mInformed.size(), 1u);
    EXPECT_EQ(sink.mInformed[0], "Solver: The correlation between y-variables Weight and Waist is too high.");
}

// A target that is missing or no finite number would turn into scores and
// inputs of no meaning: the solve is refused, naming the target by its
// position; finite targets around it solve.
TEST(Solver, ATargetThatIsMissingOrNotFiniteIsRefusedByItsPosition)
{
    WhatIfProject p;
    const CsvTable linnerud(WhatIfTest::CapiFile("linnerud.csv"));
    p.AddDataSet(1, "linnerud", linnerud, 20);
    // Weight, Waist and Pulse on Chins, Situps and Jumps.
    ASSERT_TRUE(p.FitModel(1, 1, ModelTypeE::OPLS, {4, 5, 6}, 3, 0));
    ProjectTest::ScriptedSink sink; // the correlation warning
    const Solver solver(*p.mpProject, 1);
    NCDataMatrix<float> targets(1, 3);
    targets(1, 1, 180.0f);
    targets(1, 2, 35.0f);
    targets(1, 3, 55.0f);
    bool forced = true;
    const auto pRow = solver.Solve(targets, {}, true, forced);
    ASSERT_NE(pRow, nullptr);
    EXPECT_EQ(pRow->SizeColumns(), 3);
    EXPECT_FALSE(forced);
    for (const int m : {1, 2, 3})
        for (const float bad : {-99.0f, std::nanf(""), INFINITY, -INFINITY}) {
            NCDataMatrix<float> row = targets;
            row(1, m, bad);
            EXPECT_EQ(ThrownText<NCError>([&] { solver.Solve(row, {}, true, forced); }),
                      "Target " + std::to_string(m) + " of the solver is missing.")
                << "target " << m << " " << bad;
        }
}

TEST(Solver, OliveOilIsRefusedForTooFewComponents)
{
    WhatIfProject p;
    const CsvTable olive(WhatIfTest::CapiFile("model_oliveoil.csv"));
    p.AddDataSet(1, "oliveoil", olive, 16);
    // Five chemical X, two responses (DK and y), one predictive component.
    ASSERT_TRUE(p.FitModel(1, 1, ModelTypeE::OPLS, {5, 6}, 1, 1));
    std::string message;
    EXPECT_FALSE(Solver::ValidateModel(*p.mpProject, 1, message));
    EXPECT_EQ(message, "At least as many predictive components as Y-variables are required, remove Y's if they are "
                       "correlated or add a component.\n");
}

TEST(Solver, ASingularScoreMapGivesTheSmallestScores)
{
    // Weight and a near copy of it in Y with two predictive components: Z is
    // nearly of rank one (a fit refuses an exact copy, and more components
    // than responses); the targets are still reproduced by finite scores.
    WhatIfProject p;
    CsvTable linnerud(WhatIfTest::CapiFile("linnerud.csv"));
    linnerud.mNames.push_back("Weight2");
    for (std::size_t r = 0; r < linnerud.mRows.size(); ++r)
        linnerud.mRows[r].push_back(linnerud.mRows[r][3] + 0.05f * static_cast<float>(static_cast<int>(r % 3) - 1));
    auto pSet = p.AddDataSet(1, "linnerud", linnerud, 20);
    ASSERT_TRUE(p.FitModel(1, 1, ModelTypeE::OPLS, {4, 7}, 2, 0, {5, 6}));
    Solver solver(*p.mpProject, 1);
    ASSERT_TRUE(solver.HasModel());
    const NCDataMatrix<float>& map = solver.GetYToScores();
    ASSERT_EQ(map.SizeRows(), 2);
    ASSERT_EQ(map.SizeColumns(), 2);
    for (int m = 1; m <= 2; ++m)
        for (int a = 1; a <= 2; ++a)
            EXPECT_TRUE(std::isfinite(map[m][a])) << map[m][a];
    NCDataMatrix<float> targets(1, 2, 180.0f);
    bool forced = false;
    const auto pRow = solver.Solve(targets, {}, true, forced);
    ASSERT_NE(pRow, nullptr);
    NCIntegralVector<unsigned int, 0u> ids(3);
    for (int k = 1; k <= 3; ++k)
        ids(k) = pSet->GetVarIDs()[k];
    const NCDataMatrix<float> y = p.PredictY(1, *pRow, ids);
    ASSERT_EQ(y.SizeColumns(), 2);
    EXPECT_NEAR(y[1][1], 180.0, 0.05);
    EXPECT_NEAR(y[1][2], 180.0, 0.05);
}

TEST(Solver, PseudoInverseMatchesTheNormalEquationsAndDropsNullDirections)
{
    // Full row rank: Z' (Z Z')^-1.
    NCDataMatrix<float> Z(2, 3);
    const float v[] = {1, 2, 0, 0, 1, 1};
    for (int i = 0; i < 6; ++i)
        Z(i / 3 + 1, i % 3 + 1, v[i]);
    const NCDataMatrix<float> Zp = PseudoInverse(Z, 1e-6);
    // Z Z' = [[5, 2], [2, 2]], inverse [[2, -2], [-2, 5]] / 6.
    const double inv[2][2] = {{2.0 / 6, -2.0 / 6}, {-2.0 / 6, 5.0 / 6}};
    for (int k = 1; k <= 3; ++k)
        for (int j = 1; j <= 2; ++j) {
            double s = 0.0;
            for (int i = 1; i <= 2; ++i)
                s += Z[i][k] * inv[i - 1][j - 1];
            EXPECT_NEAR(Zp[k][j], s, 1e-6);
        }
    // Rank one (three rows, one direction): finite, and Z Z+ Z = Z.
    NCDataMatrix<float> R(3, 1);
    R(1, 1, 1.0f);
    R(2, 1, 2.0f);
    R(3, 1, 2.0f);
    const NCDataMatrix<float> Rp = PseudoInverse(R, 1e-6);
    ASSERT_EQ(Rp.SizeRows(), 1);
    for (int i = 1; i <= 3; ++i)
        EXPECT_NEAR(Rp[1][i], R[i][1] / 9.0, 1e-6);
}

// Model 1 of the project: an OPLS model of octane on gasoline (one
// predictive and one orthogonal component); octane's identifier, 0 when the
// model could not be fitted.
unsigned int FitGasoline(WhatIfProject& p)
{
    const CsvTable gasoline(WhatIfTest::CapiFile("gasoline.csv"));
    auto pSet = p.AddDataSet(1, "gasoline", gasoline, 60);
    return p.FitModel(1, 1, ModelTypeE::OPLS, {1}, 1, 1) ? pSet->GetVarIDs()[1] : 0u;
}

TEST(Solver, CreateSolverModelFitsBeforeTheFullCheck)
{
    WhatIfProject p;
    const unsigned int uOctane = FitGasoline(p);
    ASSERT_NE(uOctane, 0u);
    // No Y variable of the model in the set: nothing is made.
    const int nModels = p.mpProject->GetNumModels();
    EXPECT_EQ(Solver::CreateSolverModel(*p.mpProject, 1, {12345u}), -1);
    EXPECT_EQ(p.mpProject->GetNumModels(), nModels);
    // Octane: a new fitted model that the solver accepts.
    const int iNew = Solver::CreateSolverModel(*p.mpProject, 1, {uOctane});
    ASSERT_GT(iNew, 1);
    const auto pInfo = p.mpProject->GetModelInfo(iNew);
    ASSERT_NE(pInfo, nullptr);
    EXPECT_EQ(pInfo->miNumYColumns, 1);
    EXPECT_TRUE(pInfo->IsModelFitted(*p.mpProject));
    std::string message;
    EXPECT_TRUE(Solver::ValidateModel(*p.mpProject, iNew, message)) << message;
}

// A fit that fails passes its reason on and leaves the new model, without
// components, in the project beside the model it was made from.
TEST(Solver, CreateSolverModelPassesAFailedFitOnAndKeepsTheNewModel)
{
    WhatIfProject p;
    const unsigned int uOctane = FitGasoline(p);
    ASSERT_NE(uOctane, 0u);
    // One cross-validation round cannot choose the number of components;
    // the new model takes the options of the model it is made from.
    const auto pSourceModel = p.mpProject->GetModel(1);
    ASSERT_NE(pSourceModel, nullptr);
    const_cast<NCModelOptions&>(pSourceModel->GetModelOptions()).miCVRounds = 1;
    const int nModels = p.mpProject->GetNumModels();
    EXPECT_EQ(ThrownText<NCError>([&] { Solver::CreateSolverModel(*p.mpProject, 1, {uOctane}); }),
              "The number of components can only be chosen automatically with at least 2 cross-validation rounds.");
    ASSERT_EQ(p.mpProject->GetNumModels(), nModels + 1);
    int iNew = 0;
    for (int k = 1; k <= p.mpProject->GetNumModels(); ++k)
        iNew = std::max(iNew, p.mpProject->GetModelNumber(k));
    ASSERT_GT(iNew, 1);
    const auto pInfo = p.mpProject->GetModelInfo(iNew);
    ASSERT_NE(pInfo, nullptr);
    EXPECT_EQ(pInfo->miNumYColumns, 1);
    const auto pNewModel = std::dynamic_pointer_cast<NCO2PLSModel>(p.mpProject->GetModel(iNew));
    ASSERT_NE(pNewModel, nullptr);
    EXPECT_EQ(pNewModel->GetComponents(), 0);
    EXPECT_EQ(pInfo->SizeComponents(), 0);
    // The model it was made from keeps its component.
    EXPECT_EQ(p.mpProject->GetModelInfo(1)->SizeComponents(), 1);
}

TEST(Solver, QualitativeInputTakesTheLargestLevelThenTheProgramme)
{
    // R's iris: Species (three levels) is a qualitative X of an OPLS model of
    // Petal.Length; the workset expands it into three level columns.
    WhatIfProject p;
    const CsvTable iris(WhatIfTest::DataFile("iris.csv"));
    auto& project = *p.mpProject;
    NCIntegralVector<unsigned int, 0u> ids(5);
    for (int c = 1; c <= 5; ++c) {
        ids(c) = project.GenerateUniqueID();
        const std::string& name = iris.mNames[static_cast<std::size_t>(c - 1)];
        if (c == 4)
            project.GetVariables().AddVariable(
                std::make_unique<QualitativeVariableInfo>(name, ids[c],
                                                          NCStringVector({"setosa", "versicolor", "virginica"}), ""),
                nullptr);
        else
            project.GetVariables().AddVariable(
                std::make_unique<QuantitativeVariableInfo>(name, ids[c], "", -1, -1, VariableInfo::REGULAR_VARIABLE),
                nullptr);
    }
    ObservationInfoVector rows;
    NCDataMatrix<float> values(150, 5);
    for (int r = 1; r <= 150; ++r) {
        rows.push_back(project.GetObservations().Add(
            std::make_unique<ObservationInfo>(std::vector<std::string>{iris.mRowNames[static_cast<std::size_t>(r - 1)]},
                                              project.GenerateUniqueID()),
            nullptr));
        for (int c = 1; c <= 5; ++c)
            values(r, c, iris.mRows[static_cast<std::size_t>(r - 1)][static_cast<std::size_t>(c - 1)]);
    }
    auto pSet = NCDataSet::Create(project.GetSelf(), "iris", 1, &values, std::move(rows), &ids, {1}, {1}, nullptr);
    project.SaveDataSet(pSet);
    ASSERT_TRUE(p.FitModel(1, 1, ModelTypeE::OPLS, {5}, 1, 1));
    const auto pModel = std::dynamic_pointer_cast<NCO2PLSModel>(project.GetModel(1));
    ASSERT_EQ(pModel->GetXTerms()->Size(), 6);
    Solver solver(project, 1);
    bool forced = false;
    const auto pRow = solver.Solve(NCDataMatrix<float>(1, 1, 4.0f), {}, true, forced);
    ASSERT_NE(pRow, nullptr);
    ASSERT_EQ(pRow->SizeColumns(), 4);
    const auto& ref = WhatIfTest::WhatIfRef("iris_row");
    for (int k = 1; k <= 3; ++k)
        EXPECT_NEAR((*pRow)[1][k], ref[static_cast<std::size_t>(k - 1)], 1e-3) << k;
    EXPECT_EQ((*pRow)[1][4], static_cast<float>(ref[3]));
    // A user level replaces the reconstruction's level.
    const float other = ref[3] == 1.0 ? 2.0f : 1.0f;
    const auto pFixed = solver.Solve(NCDataMatrix<float>(1, 1, 4.0f), {{ids[4], other}}, true, forced);
    ASSERT_NE(pFixed, nullptr);
    EXPECT_EQ((*pFixed)[1][4], other);
    // The solver source gives Species one entry over its levels 1 to 3,
    // whatever its data; the response is selected by default.
    const SolverDataSource source(p.mpProject, 1);
    ASSERT_EQ(source.size(), 5u);
    const int ix = source.GetIndexFromID(ids[4]);
    ASSERT_EQ(ix, 4);
    EXPECT_TRUE(source.IsQualitative(ix));
    EXPECT_EQ(source.GetMin(ix), 1.0f);
    EXPECT_EQ(source.GetMax(ix), 3.0f);
    EXPECT_EQ(source.GetCenter(ix), 2.0f);
    EXPECT_EQ(source.GetQualitativeValue(ix, "virginica"), 3.0f);
    EXPECT_EQ(source.GetName(ix), "Species");
    ASSERT_EQ(source.GetDefaults().Size(), 1);
    EXPECT_EQ(source.GetDefaults()[1], ids[5]);
}

TEST(Solver, ProgrammeFailuresAreErrorsNotLoopsOrSilentIterates)
{
    // A 3-variable programme: minimise |z|^2 / 2 with z1 + z2 + z3 = 1.
    quadprogpp::Matrix<double> G(0.0, 3, 3);
    for (unsigned int i = 0; i < 3; ++i)
        G[i][i] = 1.0;
    const quadprogpp::Vector<double> g0(0.0, 3);
    quadprogpp::Matrix<double> CE(1.0, 3, 1);
    quadprogpp::Vector<double> ce0(-1.0, 1);
    const auto x = SolveEqualityProgramme(G, g0, CE, ce0, 0, false);
    for (unsigned int i = 0; i < 3; ++i)
        EXPECT_NEAR(x[i], 1.0 / 3.0, 1e-12);
    // A NaN in G stays singular whatever the ridge: at most eight tries.
    quadprogpp::Matrix<double> bad(G);
    bad[1][1] = std::nan("");
    EXPECT_EQ(ThrownText<NCError>([&] { SolveEqualityProgramme(bad, g0, CE, ce0, 1, false); }),
              "The solver's programme stayed singular after 8 attempts.");
    // Without orthogonal components no ridge is added: one try.
    EXPECT_EQ(ThrownText<NCError>([&] { SolveEqualityProgramme(bad, g0, CE, ce0, 0, false); }),
              "The solver's programme is singular.");
    // As many columns as components: the solver's own error, unchanged.
    for (const int iOrthogonal : {0, 1})
        EXPECT_THROW(SolveEqualityProgramme(bad, g0, CE, ce0, iOrthogonal, true), quadprogpp::SingularError)
            << iOrthogonal;
    // The same constraint twice with other values: contradictory, an error.
    quadprogpp::Matrix<double> twice(1.0, 3, 2);
    quadprogpp::Vector<double> e2(-1.0, 2);
    e2[1] = -2.0;
    EXPECT_EQ(ThrownText<NCError>([&] { SolveEqualityProgramme(G, g0, twice, e2, 0, false); }),
              "The constraints of the solver are dependent or cannot be met.");
    // An objective that overflows is no solution.
    quadprogpp::Vector<double> huge(-1e200, 1);
    EXPECT_EQ(ThrownText<NCError>([&] { SolveEqualityProgramme(G, g0, CE, huge, 0, false); }),
              "The constraints of the solver cannot be met.");
    // The same constraint twice with the same value is met.
    e2[1] = -1.0;
    const auto y = SolveEqualityProgramme(G, g0, twice, e2, 0, false);
    EXPECT_NEAR(y[0] + y[1] + y[2], 1.0, 1e-12);
}

// The pull onto the score limit is taken in double precision: for a far
// point the single-precision form rounds differently.
TEST_F(GasolineSolver, ThePullOntoTheLimitIsTakenInDoublePrecision)
{
    ASSERT_TRUE(mFitted);
    const auto pModel = std::dynamic_pointer_cast<NCO2PLSModel>(mProject.mpProject->GetModel(kOPLS));
    ASSERT_NE(pModel, nullptr);
    ASSERT_EQ(pModel->GetComponents(), 1);
    NCDataVector<float>& means = const_cast<NCDataVector<float>&>(pModel->GetTMean());
    ASSERT_GE(means.Size(), 1);
    const float fKeptMean = means[1];
    NCDataVector<float> var;
    pModel->GetTVariance(var, nullptr, nullptr);
    const int N = pModel->SizeObservations();
    const double F = Sta::FFTest(2.0, N - 2, 1.0 - pModel->GetModelOptions().mfConfidenceLevel);
    const double limit =
        std::sqrt(F * static_cast<double>(var[1]) * 2.0 * (N - 1) / static_cast<double>(static_cast<float>(N - 2)));
    // A far point, 1e6 + 0.1, and the first mean from 0.1234567 on (in
    // steps of 0.001) where the two forms give other bits.
    const float t = 1e6f + 0.1f;
    float m = 0.1234567f, fDouble = 0.0f, fSingle = 0.0f;
    bool bFound = false;
    for (int k = 0; k < 1000 && !bFound; ++k) {
        m = 0.1234567f + 0.001f * static_cast<float>(k);
        const float diff = t - m;
        const double d = std::sqrt((diff / limit) * (diff / limit));
        fDouble = static_cast<float>((static_cast<double>(t) - static_cast<double>(m)) / d + static_cast<double>(m));
        fSingle = static_cast<float>((t - m) / d + m);
        bFound = fDouble != fSingle;
    }
    ASSERT_TRUE(bFound);
    means(1, m);
    NCDataMatrix<float> scores(1, 1, t);
    EXPECT_TRUE(ForceIncideModel(*pModel, scores));
    EXPECT_EQ(scores[1][1], fDouble);
    EXPECT_NE(scores[1][1], fSingle);
    means(1, fKeptMean);
}

TEST(Solver, TwoObservationsGiveNoScoreLimit)
{
    WhatIfProject p;
    const CsvTable linnerud(WhatIfTest::CapiFile("linnerud.csv"));
    p.AddDataSet(1, "two", WhatIfTest::Slice(linnerud, 0, 2), 2);
    ASSERT_TRUE(p.FitModel(1, 1, ModelTypeE::OPLS, {4}, 1, 0, {5, 6}));
    const auto pModel = std::dynamic_pointer_cast<NCO2PLSModel>(p.mpProject->GetModel(1));
    ASSERT_NE(pModel, nullptr);
    ASSERT_EQ(pModel->SizeObservations(), 2);
    NCDataMatrix<float> far(1, 1, 1e6f);
    EXPECT_FALSE(ForceIncideModel(*pModel, far));
    EXPECT_EQ(far[1][1], 1e6f);
}

// Every row of targets is solved, each as it would be alone; a row outside
// the score limits is pulled even when the first is not. Rows of another
// width or with a missing target anywhere are refused; the programme (user
// constraints) takes one row only.
TEST_F(GasolineSolver, EveryRowOfTargetsIsSolved)
{
    ASSERT_TRUE(mFitted);
    const Solver solver(*mProject.mpProject, kOPLS);
    const auto Alone = [&](float y, bool bAllowOutside) {
        bool forced = false;
        auto pRow = solver.Solve(Target(y), {}, bAllowOutside, forced);
        EXPECT_NE(pRow, nullptr);
        return std::make_pair(pRow ? *pRow : NCDataMatrix<float>(), forced);
    };
    const auto ExpectRowsAlone = [&](const NCDataMatrix<float>& rows, const std::vector<float>& ys,
                                     bool bAllowOutside) {
        ASSERT_EQ(rows.SizeRows(), static_cast<int>(ys.size()));
        ASSERT_EQ(rows.SizeColumns(), 401);
        for (int r = 1; r <= rows.SizeRows(); ++r) {
            const NCDataMatrix<float> one = Alone(ys[static_cast<std::size_t>(r - 1)], bAllowOutside).first;
            ASSERT_EQ(one.SizeColumns(), 401);
            for (int k = 1; k <= 401; ++k)
                EXPECT_FLOAT_EQ(rows[r][k], one[1][k]) << r << " " << k;
        }
    };
    NCDataMatrix<float> targets(2, 1);
    targets(1, 1, 88.0f);
    targets(2, 1, 87.0f);
    bool forced = true;
    const auto pRows = solver.Solve(targets, {}, true, forced);
    ASSERT_NE(pRows, nullptr);
    EXPECT_FALSE(forced);
    ExpectRowsAlone(*pRows, {88.0f, 87.0f}, true);
    const NCDataMatrix<float> y = mProject.PredictY(kOPLS, *pRows, XIDs());
    ASSERT_EQ(y.SizeRows(), 2);
    EXPECT_NEAR(y[1][1], 88.0, 1e-3);
    EXPECT_NEAR(y[2][1], 87.0, 1e-3);

    // The second row lies far outside: it alone is pulled.
    ASSERT_TRUE(Alone(200.0f, false).second);
    ASSERT_FALSE(Alone(88.0f, false).second);
    targets(2, 1, 200.0f);
    const auto pPulled = solver.Solve(targets, {}, false, forced);
    ASSERT_NE(pPulled, nullptr);
    EXPECT_TRUE(forced);
    ExpectRowsAlone(*pPulled, {88.0f, 200.0f}, false);
    EXPECT_GT(std::fabs(mProject.PredictY(kOPLS, *pPulled, XIDs())[2][1] - 200.0), 1.0);

    // No rows: no rows of X.
    const auto pNone = solver.Solve(NCDataMatrix<float>(0, 1), {}, false, forced);
    ASSERT_NE(pNone, nullptr);
    EXPECT_FALSE(forced);
    EXPECT_EQ(pNone->SizeRows(), 0);
    EXPECT_EQ(pNone->SizeColumns(), 401);

    EXPECT_EQ(ThrownText<NCError>([&] { solver.Solve(NCDataMatrix<float>(2, 2, 88.0f), {}, true, forced); }),
              "The solver needs 1 targets in each row.");
    NCDataMatrix<float> gap(3, 1, 88.0f);
    gap(3, 1, -99.0f);
    EXPECT_EQ(ThrownText<NCError>([&] { solver.Solve(gap, {}, true, forced); }), "Target 1 of the solver is missing.");
    try {
        solver.Solve(NCDataMatrix<float>(2, 1, 88.0f), {{XIDs()[1], 1.0f}}, true, forced);
        ADD_FAILURE() << "no exception";
    } catch (const PreconditionViolation& v) {
        EXPECT_EQ(v.Condition(), "rX.SizeRows() == 1");
    }
}

// Scores without a row or with more components than the model has break the
// contract of the pull: internal errors, the scores left as they were. A row
// of levels without terms has no levels.
TEST_F(GasolineSolver, ScoresAndRowsOutsideTheModelAreContractBreaches)
{
    ASSERT_TRUE(mFitted);
    const auto pModel = std::dynamic_pointer_cast<NCO2PLSModel>(mProject.mpProject->GetModel(kOPLS));
    ASSERT_NE(pModel, nullptr);
    ASSERT_EQ(pModel->GetComponents(), 1);
    NCDataMatrix<float> none(0, 1);
    EXPECT_THROW(ForceIncideModel(*pModel, none), PreconditionViolation);
    EXPECT_EQ(none.SizeRows(), 0);
    NCDataMatrix<float> wide(1, 5, 1e6f);
    EXPECT_THROW(ForceIncideModel(*pModel, wide), PreconditionViolation);
    for (int a = 1; a <= 5; ++a)
        EXPECT_EQ(wide[1][a], 1e6f) << a;
    // No columns: nothing to pull.
    NCDataMatrix<float> empty(1, 0);
    EXPECT_FALSE(ForceIncideModel(*pModel, empty));
    const auto pPipe = mProject.mpProject->GetPSPipe(kOPLS);
    ASSERT_NE(pPipe, nullptr);
    EXPECT_TRUE(Solver::GetQualitativeConstraints(NCDataMatrix<float>(1, 3, 0.0f), *pPipe, nullptr).empty());
}

// A component without score variance has a limit of 0: a score off its mean
// is infinitely far outside and the scores go to the means; at its mean the
// other components decide.
TEST(Solver, AComponentWithoutScoreVarianceHasALimitOfZero)
{
    WhatIfProject p;
    const CsvTable linnerud(WhatIfTest::CapiFile("linnerud.csv"));
    p.AddDataSet(1, "linnerud", linnerud, 20);
    ASSERT_TRUE(p.FitModel(1, 1, ModelTypeE::OPLS, {4, 5, 6}, 3, 0));
    const auto pModel = std::dynamic_pointer_cast<NCO2PLSModel>(p.mpProject->GetModel(1));
    ASSERT_NE(pModel, nullptr);
    ASSERT_EQ(pModel->GetComponents(), 3);
    NCDataVector<float>& tss = const_cast<NCDataVector<float>&>(pModel->GetTSS());
    ASSERT_GE(tss.Size(), 3);
    const int N = pModel->SizeObservations();
    ASSERT_EQ(N, 20);
    NCDataVector<float> var;
    pModel->GetTVariance(var, nullptr, nullptr);
    const double F = Sta::FFTest(2.0, N - 2, 1.0 - pModel->GetModelOptions().mfConfidenceLevel);
    const double limit1 =
        std::sqrt(F * static_cast<double>(var[1]) * 2.0 * (N - 1) / static_cast<double>(static_cast<float>(N - 2)));
    ASSERT_GT(limit1, 0.0);
    const NCDataVector<float>& m = pModel->GetTMean();
    ASSERT_GE(m.Size(), 3);
    tss(2, 0.0f);
    const auto Scores = [&](float t1, float t2, float t3) {
        NCDataMatrix<float> s(1, 3);
        s(1, 1, t1);
        s(1, 2, t2);
        s(1, 3, t3);
        return s;
    };
    // Off the mean in the component without variance: to the means.
    NCDataMatrix<float> off = Scores(m[1], m[2] + 1e-3f, m[3]);
    EXPECT_TRUE(ForceIncideModel(*pModel, off));
    for (int a = 1; a <= 3; ++a)
        EXPECT_EQ(off[1][a], m[a]) << a;
    // At its mean: twice the limit in component 1 is halved, nothing else
    // moves.
    NCDataMatrix<float> twice = Scores(static_cast<float>(m[1] + 2.0 * limit1), m[2], m[3]);
    EXPECT_TRUE(ForceIncideModel(*pModel, twice));
    EXPECT_NEAR(twice[1][1], m[1] + limit1, 1e-4 * limit1);
    EXPECT_EQ(twice[1][2], m[2]);
    EXPECT_EQ(twice[1][3], m[3]);
    NCDataMatrix<float> inside = Scores(static_cast<float>(m[1] + 0.5 * limit1), m[2], m[3]);
    EXPECT_FALSE(ForceIncideModel(*pModel, inside));
    EXPECT_EQ(inside[1][1], static_cast<float>(m[1] + 0.5 * limit1));
    EXPECT_EQ(inside[1][2], m[2]);
}
