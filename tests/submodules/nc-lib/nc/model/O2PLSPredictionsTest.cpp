// NCO2PLSPredictions: new observations predicted by OPLS and O2PLS models,
// the same before and after the model is stored and read back, on one and
// on all threads; refusals of components other than the full model.
#include <gtest/gtest.h>

#include <cmath>

#include <omp.h>

#include "O2PLSTestProject.h"
#include "StreamEdit.h"
#include "nc/model/O2PLSPredictions.h"
#include "nc/util/NCError.h"
#include "utl/Precondition.h"
#include "utl/UserComm.h"

namespace
{
// Preprocessed data of the rows of X and Y as new observations "n1".. (or
// as the workset's own observations when bWorkset).
std::unique_ptr<PSData> NewRows(O2PLSTestProject& p, const NCDataMatrix<float>& X, const NCDataMatrix<float>& Y,
                                bool bWorkset)
{
    auto pX = std::make_unique<BlockData>(), pY = std::make_unique<BlockData>();
    pX->mMatrix = X;
    pY->mMatrix = Y;
    pX->mbCentered = pY->mbCentered = true;
    pX->mColumnTerms = p.mXTerms;
    pY->mColumnTerms = p.mYTerms;
    ObservationInfoVector obs;
    for (int i = 1; i <= X.SizeRows(); ++i)
        obs.push_back(bWorkset ? p.mObs[i] : p.AddObservation({'n' + std::to_string(i)}));
    auto self = std::static_pointer_cast<const DatasetProjectServices>(p.shared_from_this());
    return std::make_unique<PSData>(self, std::move(pX), std::move(pY), std::move(obs), nullptr);
}

// A model of the linnerud data fitted with A, Ax and Ay, with its project.
struct LinnerudFit
{
    LinnerudFit(int A, int Ax, int Ay)
        : s(O2PLSTestData::Read("linnerud.txt")), p(O2PLSTestProject::Make(s.X, s.Y)), m(p->NewModel())
    {
        m->Fit(nullptr, A, Ax, Ay, 0, 0);
    }
    O2PLSTestData::Set s;
    std::shared_ptr<O2PLSTestProject> p;
    std::shared_ptr<NCO2PLSModel> m;
};

NCDataMatrix<float> FirstRows(const NCDataMatrix<float>& M, int n)
{
    return M.GetRowSubMatrix(1, n);
}

std::shared_ptr<NCO2PLSPredictions> PredictRows(const NCO2PLSModel& m, O2PLSTestProject& p,
                                                const NCDataMatrix<float>& X, const NCDataMatrix<float>& Y,
                                                bool bWorkset)
{
    auto pData = NewRows(p, X, Y, bWorkset);
    auto pPred = std::dynamic_pointer_cast<NCO2PLSPredictions>(m.Predict(pData.get(), "new"));
    EXPECT_TRUE(pPred);
    return pPred;
}

void ExpectSameBits(const NCDataMatrix<float>& a, const NCDataMatrix<float>& b, const char* what)
{
    ASSERT_EQ(a.SizeRows(), b.SizeRows()) << what;
    ASSERT_EQ(a.SizeColumns(), b.SizeColumns()) << what;
    for (int i = 1; i <= a.SizeRows(); ++i)
        for (int j = 1; j <= a.SizeColumns(); ++j)
            ASSERT_EQ(a[i][j], b[i][j]) << what << " " << i << "," << j;
}

void ExpectSameBits(const NCDataVector<float>& a, const NCDataVector<float>& b, const char* what)
{
    ASSERT_EQ(a.Size(), b.Size()) << what;
    for (int i = 1; i <= a.Size(); ++i)
        ASSERT_EQ(a[i], b[i]) << what << " " << i;
}

// Everything a host asks of a prediction of the full model.
struct Results
{
    NCDataMatrix<float> T, To, E, Yhat;
    NCDataVector<float> dmodx, pmodx, t2;

    explicit Results(const NCO2PLSPredictions& r, int A, int Ao)
        : T(r.GetT()),
          To(r.GetTo()),
          E(r.GetRawXResiduals(A)),
          Yhat(r.GetYPred(A, TriState::No, TriState::No)),
          dmodx(r.GetDModX(A, TriState::No, TriState::Yes)),
          pmodx(r.GetPModX(A)),
          t2(r.GetT2(A + Ao))
    {}
    void ExpectSame(const Results& o) const
    {
        ExpectSameBits(T, o.T, "T");
        ExpectSameBits(To, o.To, "To");
        ExpectSameBits(E, o.E, "residuals");
        ExpectSameBits(Yhat, o.Yhat, "predicted Y");
        ExpectSameBits(dmodx, o.dmodx, "DModX");
        ExpectSameBits(pmodx, o.pmodx, "PModX");
        ExpectSameBits(t2, o.t2, "T2");
    }
};
} // namespace

// The workset rows predicted again give the model's own scores, fitted Y and T2.
TEST(O2PLSPredictions, WorksetRowsGiveTheModelsOwnResults)
{
    const auto s = O2PLSTestData::Read("diabetes_opls.txt");
    auto p = O2PLSTestProject::Make(s.X, s.Y);
    auto m = p->NewModel();
    m->Fit(nullptr, 1, 2, 0, 0, 0);
    auto r = PredictRows(*m, *p, s.X, s.Y, false);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->GetComponents(), 1);
    const NCDataMatrix<float> T = r->GetT(), To = r->GetTo(), Yhat = r->GetYPred(1, TriState::No, TriState::No);
    const NCDataMatrix<float> Ym = m->GetYPred(TriState::No, TriState::No);
    const NCDataVector<float> t2 = r->GetT2(3), t2m = m->GetT2(3);
    for (int i = 1; i <= s.X.SizeRows(); ++i) {
        EXPECT_NEAR(T[1][i], m->GetT()[1][i], 1e-4);
        EXPECT_NEAR(To[2][i], m->GetTo()[2][i], 1e-4);
        EXPECT_NEAR(Yhat[i][1], Ym[i][1], 1e-4);
        EXPECT_NEAR(t2[i], t2m[i], 1e-3 * std::max(1.0f, t2m[i]));
    }
    // X = T P' + To Po' + E for the new rows too.
    const NCDataMatrix<float> Xhat = r->GetXPred(1, TriState::No, TriState::No), E = r->GetRawXResiduals(1);
    for (int i = 1; i <= s.X.SizeRows(); ++i)
        for (int k = 1; k <= s.X.SizeColumns(); ++k)
            EXPECT_NEAR(Xhat[i][k] + E[i][k], s.X[i][k], 1e-5);
}

TEST(O2PLSPredictions, SameResultsBeforeAndAfterReopening)
{
    const auto s = O2PLSTestData::Read("linnerud.txt");
    auto p = O2PLSTestProject::Make(s.X, s.Y);
    auto m = p->NewModel();
    m->Fit(nullptr, 1, 1, 1, 0, 0);
    const NCDataMatrix<float> X = FirstRows(s.X, 8), Y = FirstRows(s.Y, 8);
    const Results before(*PredictRows(*m, *p, X, Y, false), 1, 1);
    auto r = NCO2PLSModel::Create(1, p, nullptr);
    ASSERT_TRUE(StreamEdit::ReadBytes(p->ModelBytes(), static_cast<UStreamBase&>(*r)));
    const Results after(*PredictRows(*r, *p, X, Y, false), 1, 1);
    before.ExpectSame(after);
    // The Y-orthogonal part of the residuals comes from the observed Y.
    auto pred = PredictRows(*r, *p, X, Y, false);
    const NCDataMatrix<float> E = pred->GetRawXResiduals(1, 1, 1);
    EXPECT_EQ(E.SizeRows(), 8);
}

TEST(O2PLSPredictions, OnlyNoComponentAndTheFullModelArePredicted)
{
    const auto s = O2PLSTestData::Read("linnerud.txt");
    auto p = O2PLSTestProject::Make(s.X, s.Y);
    auto m = p->NewModel();
    m->Fit(nullptr, 1, 1, 0, 0, 0);
    auto r = PredictRows(*m, *p, FirstRows(s.X, 4), FirstRows(s.Y, 4), false);
    const auto text = [](const NCError& e) { return e.Why(std::locale::classic()); };
    // After no component nothing is predicted: zero in scaled units, so
    // the residuals after component 0 are the Y block in every unit state.
    const NCDataMatrix<float> Y0 = r->GetRawYPredictions(0);
    ASSERT_EQ(Y0.SizeRows(), 4);
    ASSERT_EQ(Y0.SizeColumns(), s.Y.SizeColumns());
    for (int i = 1; i <= 4; ++i)
        for (int k = 1; k <= Y0.SizeColumns(); ++k)
            EXPECT_EQ(Y0[i][k], 0.0f) << i << "," << k;
    ExpectSameBits(r->GetYResiduals(0, false, false, TriState::No), FirstRows(s.Y, 4), "Y residuals after 0");
    for (const int a : {-1, 2}) {
        try {
            r->GetRawYPredictions(a);
            ADD_FAILURE() << a;
        } catch (const NCError& e) {
            EXPECT_EQ(text(e),
                      "OPLS models can only calculate predictions for component 0 or after the last component.");
        }
    }
    try {
        r->GetRawXResiduals(0, 0, 1);
        ADD_FAILURE();
    } catch (const NCError& e) {
        EXPECT_EQ(text(e), "Component number out of range in NCO2PLSPredictions::GetRawXResiduals.");
    }
    try {
        r->GetYPredCV(0, 1, TriState::No, TriState::No);
        ADD_FAILURE();
    } catch (const NCError& e) {
        EXPECT_EQ(text(e), "OPLS models can only calculate cross validated predictions for the full model.");
    }
    ExpectSameBits(r->GetRawXResiduals(0), FirstRows(s.X, 4), "X block");
}

// Results the set does not hold are not made up: the Y-orthogonal part of
// the residuals of a set without observed Y, and T2 beyond all components,
// stop at the containers' own size checks (an internal error, not a
// caller's error).
TEST(O2PLSPredictions, ResultsBeyondWhatTheSetHoldsStopAtTheSizeChecks)
{
    const LinnerudFit fit(1, 1, 1);
    ASSERT_EQ(fit.m->GetXSideOrthogonalComponents(), 1);
    ASSERT_EQ(fit.m->GetYSideOrthogonalComponents(), 1);
    const NCDataMatrix<float> X = FirstRows(fit.s.X, 4);
    for (const NCDataMatrix<float>& Y :
         {NCDataMatrix<float>(0, fit.s.Y.SizeColumns()), NCDataMatrix<float>(), FirstRows(fit.s.Y, 3)}) {
        SCOPED_TRACE(::testing::Message() << "Y " << Y.SizeRows() << "x" << Y.SizeColumns());
        auto r = PredictRows(*fit.m, *fit.p, X, Y, false);
        ASSERT_TRUE(r);
        // What needs no Y is answered.
        EXPECT_EQ(r->GetRawXResiduals(1, 1, 0).SizeRows(), 4);
        EXPECT_THROW(r->GetRawXResiduals(1, 1, 1), PreconditionViolation);
    }
    auto r = PredictRows(*fit.m, *fit.p, X, FirstRows(fit.s.Y, 4), false);
    const NCDataMatrix<float> E0 = r->GetRawXResiduals(1, 1, 0), E1 = r->GetRawXResiduals(1, 1, 1);
    ASSERT_EQ(E1.SizeRows(), 4);
    ASSERT_EQ(E1.SizeColumns(), fit.s.X.SizeColumns());
    double moved = 0;
    for (int i = 1; i <= 4; ++i)
        for (int k = 1; k <= E1.SizeColumns(); ++k)
            moved += std::fabs(E1[i][k] - E0[i][k]);
    EXPECT_GT(moved, 0.0) << "the Y-orthogonal component is removed";
    EXPECT_EQ(r->GetT2(2).Size(), 4);
    for (const int a : {3, 4})
        EXPECT_THROW(r->GetT2(a), PreconditionViolation) << a;
}

// T2 of new rows: no component (also a count below zero) gives zeros, the
// orthogonal scores add to the predictive T2; predicted X is answered for
// the full model only.
TEST(O2PLSPredictions, T2CountsAndPredictedXOfNoComponent)
{
    const LinnerudFit fit(1, 1, 0);
    const auto& s = fit.s;
    auto& p = fit.p;
    auto& m = fit.m;
    ASSERT_EQ(m->GetXSideOrthogonalComponents(), 1);
    auto r = PredictRows(*m, *p, FirstRows(s.X, 4), FirstRows(s.Y, 4), false);
    for (const int a : {0, -1}) {
        const NCDataVector<float> t2 = r->GetT2(a);
        ASSERT_EQ(t2.Size(), 4) << a;
        for (int i = 1; i <= 4; ++i)
            EXPECT_EQ(t2[i], 0.0f) << a << " " << i;
    }
    const NCDataVector<float> predictive = r->GetT2(1), all = r->GetT2(2);
    for (int i = 1; i <= 4; ++i) {
        EXPECT_GT(predictive[i], 0.0f) << i;
        EXPECT_GT(all[i], predictive[i]) << i;
    }
    try {
        r->GetXPred(0, TriState::No, TriState::No);
        ADD_FAILURE();
    } catch (const NCError& e) {
        EXPECT_EQ(e.Why(std::locale::classic()),
                  "OPLS models can only calculate predictions for component 0 or after the last component.");
    }
}

// Cross-validated predictions exist for rows outside the workset; rows of
// the workset stay missing and the user is told when no row is left.
TEST(O2PLSPredictions, CrossValidatedPredictionsOfNewRows)
{
    const auto s = O2PLSTestData::Read("gasoline_opls.txt");
    auto p = O2PLSTestProject::Make(s.X, s.Y);
    auto m = p->NewModel();
    m->Fit(nullptr, 1, 1, 0, 0, 0);
    const NCDataMatrix<float> X = FirstRows(s.X, 5), Y = FirstRows(s.Y, 5);
    auto r = PredictRows(*m, *p, X, Y, false);
    const NCDataMatrix<float> cv = r->GetYPredCV(1, 1, TriState::No, TriState::No);
    ASSERT_EQ(cv.SizeColumns(), 7);
    for (int g = 1; g <= 7; ++g) {
        const NCDataMatrix<float> B = m->GetRawCVCoefficients(g, 1);
        for (int i = 1; i <= 5; ++i) {
            double y = 0;
            for (int k = 1; k <= X.SizeColumns(); ++k)
                y += static_cast<double>(X[i][k]) * B[k][1];
            EXPECT_NEAR(cv[i][g], y, 1e-4 * std::max(1.0, std::fabs(y)));
        }
    }
    const auto pTCV = r->GetTCVSet(1);
    ASSERT_TRUE(pTCV);
    EXPECT_EQ(pTCV->SizeRows(), 7);

    MuteInformUserComm sink;
    auto w = PredictRows(*m, *p, X, Y, true);
    const NCDataMatrix<float> none = w->GetYPredCV(1, 1, TriState::No, TriState::No);
    EXPECT_EQ(none.GetNumMisVal(), none.SizeRows() * none.SizeColumns());
    EXPECT_EQ(sink.GetInformations().size(), 1u);
}

TEST(O2PLSPredictions, BitIdenticalForOneAndAllThreads)
{
    const auto s = O2PLSTestData::Read("gasoline_opls.txt");
    const int before = omp_get_max_threads();
    std::unique_ptr<Results> res[2];
    for (int t = 0; t < 2; ++t) {
        omp_set_num_threads(t == 0 ? 1 : std::max(2, omp_get_num_procs()));
        auto p = O2PLSTestProject::Make(s.X, s.Y);
        auto m = p->NewModel();
        m->Fit(nullptr, 1, 2, 0, 0, 0);
        res[t] = std::make_unique<Results>(*PredictRows(*m, *p, s.X, s.Y, false), 1, 2);
    }
    omp_set_num_threads(before);
    res[0]->ExpectSame(*res[1]);
}
