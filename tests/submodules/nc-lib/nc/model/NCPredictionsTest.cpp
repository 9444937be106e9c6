#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <locale>

#include "ModelTestData.h"
#include "ProjectionTestModel.h"
#include "nc/mat/ThreadingControl.h"
#include "nc/model/ModelInfo.h"
#include "nc/model/PCAPredictions.h"
#include "nc/util/NCError.h"
#include "nc/workset/BlockPipe.h"
#include "nc/workset/PSPipe.h"
#include "utl/Precondition.h"

namespace kr_test_NCPredictionsTest
{

using ModelTestData::Row;

namespace
{
constexpr float kMis = -99.0f;

std::string ErrorText(const std::function<void()>& f)
{
    try {
        f();
    } catch (const NCError& e) {
        return e.Why(std::locale());
    }
    return "<no NCError>";
}

// Preprocessed data of the project's variables for the given rows.
std::unique_ptr<PSData> MakeData(const PSDataTestProject& p, const NCDataMatrix<float>& X, ObservationInfoVector obs)
{
    auto pX = std::make_unique<BlockData>();
    pX->mMatrix = X;
    pX->mbCentered = true;
    for (int k = 1; k <= X.SizeColumns(); ++k)
        pX->mColumnTerms.AppendTerm(ColumnTerm(NCUIntVector({p.mVarIDs[k]}), TermLagInfoVector(), nullptr));
    auto self = std::static_pointer_cast<const DatasetProjectServices>(p.shared_from_this());
    return std::make_unique<PSData>(self, std::move(pX), nullptr, std::move(obs), nullptr);
}

// Gasoline rows 1-50 as the training set of a three-component PCA model,
// rows 51-60 as new observations (see gen_pca_prediction_xstats.py).
struct Fixture
{
    mutable std::map<std::string, std::vector<Row>> ref;
    std::shared_ptr<PSDataTestProject> pProject;
    std::shared_ptr<TestPCAModel> pModel;
    NCDataMatrix<float> Xnew;
    ObservationInfoVector newObs;

    explicit Fixture(int A = 3)
    {
        ref = ModelTestData::ReadTagged("pca_prediction_xstats.txt");
        pProject = PSDataTestProject::Make(ModelTestData::ToMatrix(ref["X"]));
        pProject->AddModel(1);
        pModel = std::make_shared<TestPCAModel>(1, pProject);
        pModel->LoadWSData();
        for (int a = 1; a <= A; ++a)
            pModel->NextComponent(nullptr, false, false);
        Xnew = ModelTestData::ToMatrix(ref["Xnew"]);
        for (int r = 1; r <= Xnew.SizeRows(); ++r)
            newObs.push_back(pProject->AddObservation({'n' + std::to_string(r)}));
    }
    std::shared_ptr<NCPCPredictions> Predict(const NCDataMatrix<float>& X, const ObservationInfoVector& obs,
                                             const char* szTitle = nullptr) const
    {
        const auto pData = MakeData(*pProject, X, obs);
        return NCPCPredictions::Create(pModel, pData.get(), 1, pProject, nullptr, szTitle);
    }
    std::shared_ptr<NCPCPredictions> PredictNew() const { return Predict(Xnew, newObs); }
    std::shared_ptr<NCPCPredictions> PredictTraining() const { return Predict(pProject->mX, pProject->mObs); }
};

void ExpectNear(const Row& e, const NCDataVector<float>& v, double rel, const char* what)
{
    ASSERT_EQ(static_cast<int>(e.size()), v.Size()) << what;
    for (int i = 1; i <= v.Size(); ++i)
        EXPECT_NEAR(e[static_cast<size_t>(i - 1)], v[i], rel * std::max(1e-6, std::fabs(e[static_cast<size_t>(i - 1)])))
            << what << " " << i;
}

void ExpectSame(const NCDataVector<float>& a, const NCDataVector<float>& b)
{
    ASSERT_EQ(a.Size(), b.Size());
    for (int i = 1; i <= a.Size(); ++i)
        EXPECT_EQ(a[i], b[i]) << i;
}
} // namespace

// A batch evolution model on PCA carries the observed Y of its batches (the
// maturity) with its predictions: the Y block of the data, its terms, and
// the first column in original units as the treated batch Y. Other PCA
// predictions, and batch models of other kinds, hold no observed Y.
TEST(NCPredictions, BatchPCAPredictionsCarryTheObservedY)
{
    Fixture f(1);
    const int n = f.Xnew.SizeRows();
    NCDataMatrix<float> Y(n, 2);
    for (int i = 1; i <= n; ++i) {
        Y(i, 1, static_cast<float>(i) * 0.5f);
        Y(i, 2, i == 3 ? kMis : -static_cast<float>(i));
    }
    const auto predict = [&] {
        auto pData = MakeData(*f.pProject, f.Xnew, f.newObs);
        auto pY = std::make_unique<BlockData>();
        pY->mMatrix = Y;
        for (int k = 1; k <= 2; ++k)
            pY->mColumnTerms.AppendTerm(
                ColumnTerm(NCUIntVector({f.pProject->mVarIDs[k]}), TermLagInfoVector(), nullptr));
        auto self = std::static_pointer_cast<const DatasetProjectServices>(f.pProject->shared_from_this());
        PSData data(self, std::make_unique<BlockData>(*pData->GetXBlock()), std::move(pY),
                    ObservationInfoVector(f.newObs), nullptr);
        return NCPCPredictions::Create(f.pModel, &data, 1, f.pProject, nullptr, nullptr);
    };
    struct Case
    {
        unsigned int uType;
        bool bBatch;
        bool bObservedY;
    };
    for (const Case c : {Case{1, false, false}, Case{2, true, false}, Case{0x101, true, true}, Case{1, true, true}}) {
        SCOPED_TRACE(c.uType);
        f.pProject->AddModel(1, c.uType).mbIsBatchModel = c.bBatch;
        f.pProject->mPipes.erase(1);
        const auto pred = predict();
        if (!c.bObservedY) {
            EXPECT_EQ(0, pred->SizeYTerms());
            EXPECT_EQ(nullptr, pred->GetYTerms());
            EXPECT_EQ(0, pred->GetBatchYVarTreated().Size());
            EXPECT_THROW(pred->GetYVariables(false, false), NCInternalError);
            continue;
        }
        EXPECT_EQ(2, pred->SizeYTerms());
        ASSERT_NE(nullptr, pred->GetYTerms());
        const NCDataMatrix<float> raw = pred->GetYVariables(false, false);
        ASSERT_EQ(n, raw.SizeRows());
        ASSERT_EQ(2, raw.SizeColumns());
        for (int i = 1; i <= n; ++i)
            for (int k = 1; k <= 2; ++k)
                EXPECT_EQ(Y[i][k], raw[i][k]);
        // Original units need the model's pipe.
        EXPECT_EQ("Could not read data from model 1.\nThe project file might be corrupt.",
                  ErrorText([&] { pred->GetBatchYVarTreated(); }));
        f.pProject->mPipes[1] = PSPipe::Create(*f.pProject, std::make_unique<BlockPipe>(*f.pProject),
                                               std::make_unique<BlockPipe>(*f.pProject), 1, 0, nullptr);
        const NCDataVector<float> treated = pred->GetBatchYVarTreated();
        ASSERT_EQ(n, treated.Size());
        for (int i = 1; i <= n; ++i)
            EXPECT_EQ(Y[i][1], treated[i]);
    }
}

// New observations against numpy and scipy: scores, absolute DModX (no
// correction for new rows), PModX from the F distribution, T2.
TEST(NCPredictions, NewObservationsAgainstReference)
{
    const Fixture f;
    const auto p = f.PredictNew();
    ASSERT_EQ(3, p->GetComponents());
    ASSERT_EQ(10, p->SizeObservations());
    for (int k = 1; k <= 10; ++k)
        EXPECT_FALSE(p->GetInWorksetFlags()[k]);
    EXPECT_TRUE(p->GetMissingValueCounts().empty());
    const NCDataMatrix<float> T = p->GetT();
    for (int a = 1; a <= 3; ++a) {
        SCOPED_TRACE(a);
        const size_t i = static_cast<size_t>(a - 1);
        NCDataVector<float> absT = T[a];
        absT.ForceUnlink();
        for (int k = 1; k <= absT.Size(); ++k)
            absT(k, std::fabs(absT[k]));
        ExpectNear(f.ref["t"][i], absT, 1e-4, "t");
        ExpectNear(f.ref["dmodx"][i], p->GetDModX(a, TriState::No, TriState::No), 1e-4, "dmodx");
        ExpectNear(f.ref["pmodx"][i], p->GetPModX(a), 2e-3, "pmodx");
        ExpectNear(f.ref["t2"][i], p->GetT2(a), 1e-4, "t2");
        // Normalised: divided by the model's residual standard deviation.
        const double s0 = f.ref["s0"][0][i];
        const NCDataVector<float> norm = p->GetDModX(a, TriState::No, TriState::Yes);
        EXPECT_NEAR(f.ref["dmodx"][i][0] / std::sqrt(s0), norm[1], 1e-4 * norm[1]);
    }
    // T2Range(1, a) is T2(a); T2Range(2, 3) is T2(3) - T2(1).
    ExpectSame(p->GetT2(3), p->GetT2Range(1, 3));
    const NCDataVector<float> r = p->GetT2Range(2, 3), t3 = p->GetT2(3), t1 = p->GetT2(1);
    for (int k = 1; k <= 10; ++k)
        EXPECT_FLOAT_EQ(t3[k] - t1[k], r[k]);
}

// The training rows presented again are flagged as workset rows: their
// scores, DModX (with the fit correction), T2 and combined DModX are the
// model's own; the same values as new rows have the larger degrees of
// freedom, smaller by the factor (N - a - c) / N.
TEST(NCPredictions, TrainingRowsMatchTheModel)
{
    const Fixture f;
    const auto p = f.PredictTraining();
    const TestPCAModel& m = *f.pModel;
    const int N = 50;
    for (int k = 1; k <= N; ++k)
        ASSERT_TRUE(p->GetInWorksetFlags()[k]);
    ObservationInfoVector fresh;
    for (int r = 1; r <= N; ++r)
        fresh.push_back(f.pProject->AddObservation({"copy" + std::to_string(r)}));
    const auto q = f.Predict(f.pProject->mX, fresh);
    const NCDataMatrix<float> Tm = m.GetT(), Tp = p->GetT();
    for (int a = 1; a <= 3; ++a) {
        SCOPED_TRACE(a);
        for (int k = 1; k <= N; ++k)
            EXPECT_NEAR(Tm[a][k], Tp[a][k], 1e-4 * std::max(1.0f, std::fabs(Tm[a][k])));
        const NCDataVector<float> dm = m.GetDModX(a, TriState::No, TriState::No);
        const NCDataVector<float> dp = p->GetDModX(a, TriState::No, TriState::No);
        const NCDataVector<float> dq = q->GetDModX(a, TriState::No, TriState::No);
        const NCDataVector<float> tm = m.GetT2(a), tp = p->GetT2(a);
        for (int k = 1; k <= N; ++k) {
            EXPECT_NEAR(dm[k], dp[k], 1e-4 * dm[k]);
            EXPECT_NEAR(dq[k] * std::sqrt(static_cast<float>(N) / (N - a - 1)), dp[k], 1e-4 * dp[k]);
            EXPECT_NEAR(tm[k], tp[k], 1e-3 * std::max(1.0f, tm[k]));
        }
        // Workset scores lie inside the score range: nothing is added.
        ExpectSame(p->GetDModX(a, TriState::No, TriState::No), p->GetDModXCombined(a, TriState::No, TriState::No));
        // Weighted DModX is cached apart from the plain one and differs.
        const NCDataVector<float> w = p->GetDModX(a, TriState::Yes, TriState::No);
        EXPECT_NE(w[1], dp[1]);
        ExpectSame(w, p->GetDModX(a, TriState::Yes, TriState::No));
    }
}

// A score far outside the model's range adds to the combined DModX, and the
// combined PModX then falls.
TEST(NCPredictions, CombinedDModXPenalisesScoresOutsideTheRange)
{
    const Fixture f(1);
    NCDataMatrix<float> X = f.Xnew.GetRowSubMatrix(1, 2);
    const NCDataMatrix<float> P = f.pModel->GetP(TriState::No);
    NCDataVector<float> shift(2, 0.0f);
    shift(2, 200.0f);
    X.AddVprimV(shift, P[1], 1.0f);
    ObservationInfoVector obs;
    obs.push_back(f.newObs[1]);
    obs.push_back(f.newObs[2]);
    const auto p = f.Predict(X, obs);
    const NCDataVector<float> d = p->GetDModX(1, TriState::No, TriState::No);
    const NCDataVector<float> c = p->GetDModXCombined(1, TriState::No, TriState::No);
    EXPECT_FLOAT_EQ(d[2], d[2]);
    EXPECT_GT(c[2], 2 * d[2]);
    EXPECT_LT(p->GetPModXCombined(1)[2], p->GetPModX(1)[2]);
}

// Residuals after 0, 1 and all components; the stored final residuals are
// the core's deflation, intermediate ones are recomputed from the loadings.
TEST(NCPredictions, RawResidualsPerComponent)
{
    const Fixture f(2);
    const auto p = f.PredictNew();
    const NCDataMatrix<float> E0 = p->GetRawXResiduals(0);
    for (int k = 1; k <= f.Xnew.SizeRows(); ++k)
        for (int j = 1; j <= f.Xnew.SizeColumns(); ++j)
            ASSERT_EQ(f.Xnew[k][j], E0[k][j]);
    NCDataMatrix<float> E1 = f.Xnew;
    E1.AddVprimV(p->GetT()[1], f.pModel->GetP(TriState::No)[1], -1.0f);
    const NCDataMatrix<float> R1 = p->GetRawXResiduals(1);
    NCDataMatrix<float> E2 = E1;
    E2.AddVprimV(p->GetT()[2], f.pModel->GetP(TriState::No)[2], -1.0f);
    const NCDataMatrix<float> R2 = p->GetRawXResiduals(2);
    for (int k = 1; k <= E1.SizeRows(); ++k)
        for (int j = 1; j <= E1.SizeColumns(); ++j) {
            EXPECT_EQ(E1[k][j], R1[k][j]);
            EXPECT_EQ(E2[k][j], R2[k][j]);
        }
    // Predicted X of all components plus the residuals is the data.
    const NCDataMatrix<float> Xp = p->GetXPred(2, TriState::No, TriState::No);
    for (int k = 1; k <= E1.SizeRows(); ++k)
        EXPECT_NEAR(f.Xnew[k][3], Xp[k][3] + R2[k][3], 1e-5);
}

// The residuals after all components are formed when first asked for and
// kept: bit for bit the residuals of the matrix updates, missing counts
// included, asked once or twice, and after joining a prediction whose
// residuals were formed to one whose were not, those of the joined rows
// predicted at once.
TEST(NCPredictions, ResidualsAfterAllComponentsFormedWhenAsked)
{
    const Fixture f;
    NCDataMatrix<float> X = f.Xnew.GetRowSubMatrix(1, 7);
    X(3, 2, kMis);
    X(6, 9, kMis);
    ObservationInfoVector o1, o2, all;
    for (int r = 1; r <= 7; ++r)
        (r <= 4 ? o1 : o2).push_back(f.newObs[r]);
    for (int r = 1; r <= 7; ++r)
        all.push_back(f.newObs[r]);
    auto same = [](const NCDataMatrix<float>& a, const NCDataMatrix<float>& b) {
        ASSERT_EQ(a.SizeRows(), b.SizeRows());
        EXPECT_EQ(a.GetNumMisVal(), b.GetNumMisVal());
        for (int i = 1; i <= a.SizeRows(); ++i) {
            EXPECT_EQ(a[i].GetNumMisVal(), b[i].GetNumMisVal()) << i;
            for (int j = 1; j <= a.SizeColumns(); ++j)
                ASSERT_EQ(std::bit_cast<std::uint32_t>(a[i][j]), std::bit_cast<std::uint32_t>(b[i][j]))
                    << i << "," << j;
        }
    };
    const auto whole = f.Predict(X, all);
    NCDataMatrix<float> E = X;
    for (int a = 1; a <= 3; ++a)
        E.AddVprimV(whole->GetT()[a], f.pModel->GetP(TriState::No)[a], -1.0f);
    EXPECT_GT(E.GetNumMisVal(), 0);
    same(whole->GetRawXResiduals(3), E);
    same(whole->GetRawXResiduals(3), E);

    const auto p = f.Predict(X.GetRowSubMatrix(1, 4), o1);
    const auto q = f.Predict(X.GetRowSubMatrix(5, 7), o2);
    (void)p->GetRawXResiduals(3);
    p->Concat(*q);
    same(p->GetRawXResiduals(3), E);
}

// Missing values: counts of present values per row, an all-missing row gets
// DModX and PModX -99, and removing rows renumbers the counts.
TEST(NCPredictions, MissingValuesAndRemovingObservations)
{
    const Fixture f;
    NCDataMatrix<float> X = f.Xnew.GetRowSubMatrix(1, 5);
    X(2, 1, kMis);
    for (int j = 1; j <= X.SizeColumns(); ++j)
        X(4, j, kMis);
    for (int j = 4; j <= X.SizeColumns(); ++j)
        X(5, j, kMis);
    ObservationInfoVector obs;
    for (int r = 1; r <= 5; ++r)
        obs.push_back(f.newObs[r]);
    const auto p = f.Predict(X, obs);
    const std::map<int, int> expected{{2, 40}, {4, 0}, {5, 3}};
    EXPECT_EQ(expected, p->GetMissingValueCounts());
    EXPECT_EQ(kMis, p->GetT()[1][4]);
    EXPECT_EQ(kMis, p->GetDModX(2, TriState::No, TriState::No)[4]);
    EXPECT_EQ(kMis, p->GetPModX(2)[4]);
    EXPECT_NE(kMis, p->GetPModX(2)[2]);

    const NCDataVector<float> t1 = p->GetT()[1];
    const NCDataMatrix<float> E = p->GetRawXResiduals(3);
    p->RemoveObservations(NCIntegralVector<int, -99>{2, 4});
    EXPECT_EQ(3, p->SizeObservations());
    EXPECT_EQ((std::map<int, int>{{3, 3}}), p->GetMissingValueCounts());
    EXPECT_EQ(f.newObs[5], p->GetObservationInfoVector()[3]);
    EXPECT_EQ(t1[3], p->GetT()[1][2]);
    EXPECT_EQ(E[5][2], p->GetRawXResiduals(3)[3][2]);
    EXPECT_EQ(X[3][7], p->GetRawXResiduals(0)[2][7]);
    EXPECT_EQ(3, p->GetDModX(1, TriState::No, TriState::No).Size());
}

// Concatenation: observations and bookkeeping appended, the first object's
// title kept; other models' predictions are refused.
TEST(NCPredictions, ConcatenationAndTitles)
{
    const Fixture f;
    NCDataMatrix<float> X1 = f.Xnew.GetRowSubMatrix(1, 4), X2 = f.Xnew.GetRowSubMatrix(5, 7);
    X2(2, 3, kMis);
    ObservationInfoVector o1, o2;
    for (int r = 1; r <= 4; ++r)
        o1.push_back(f.newObs[r]);
    for (int r = 5; r <= 7; ++r)
        o2.push_back(f.newObs[r]);
    const auto p = f.Predict(X1, o1, "first");
    const auto q = f.Predict(X2, o2, "second");
    const auto whole = f.Predict(f.Xnew.GetRowSubMatrix(1, 7), f.PredictNew()->GetObservationInfoVector());
    (void)p->GetDModX(2, TriState::No, TriState::No);
    p->Concat(*q);
    EXPECT_EQ(7, p->SizeObservations());
    EXPECT_EQ("first", p->GetTitle());
    EXPECT_EQ(3, p->GetComponents());
    EXPECT_EQ((std::map<int, int>{{6, 40}}), p->GetMissingValueCounts());
    const NCDataVector<float> d = p->GetDModX(2, TriState::No, TriState::No);
    const NCDataVector<float> dw = whole->GetDModX(2, TriState::No, TriState::No);
    for (int k = 1; k <= 7; ++k)
        if (k != 6) {
            EXPECT_FLOAT_EQ(dw[k], d[k]) << k;
        }
    EXPECT_EQ("Untitled", f.PredictNew()->GetTitle());

    // Itself, or a prediction of another model object.
    EXPECT_FALSE(p->CanConcat(*p));
    auto pOther = std::make_shared<TestPCAModel>(1, f.pProject);
    pOther->LoadWSData();
    for (int a = 1; a <= 3; ++a)
        pOther->NextComponent(nullptr, false, false);
    const auto pData = MakeData(*f.pProject, X2, o2);
    const auto r = NCPCPredictions::Create(pOther, pData.get(), 1, f.pProject, nullptr, nullptr);
    EXPECT_EQ("Cannot concatenate different types of predictions.", ErrorText([&] { p->Concat(*r); }));
    EXPECT_EQ(7, p->SizeObservations());
}

// Predictions the project cached for different phases of a model are not
// joined: the phase tag takes part in the concatenation test.
TEST(NCPredictions, PredictionsOfDifferentPhasesAreNotJoined)
{
    const Fixture f;
    ObservationInfoVector o1, o2;
    for (int r = 1; r <= 3; ++r)
        o1.push_back(f.newObs[r]);
    for (int r = 4; r <= 6; ++r)
        o2.push_back(f.newObs[r]);
    const auto p = f.Predict(f.Xnew.GetRowSubMatrix(1, 3), o1);
    const auto q = f.Predict(f.Xnew.GetRowSubMatrix(4, 6), o2);
    q->SetPhase(2);
    EXPECT_FALSE(p->CanConcat(*q));
    EXPECT_EQ("Cannot concatenate different types of predictions.", ErrorText([&] { p->Concat(*q); }));
    EXPECT_EQ(3, p->SizeObservations());
    p->SetPhase(2);
    ASSERT_TRUE(p->CanConcat(*q));
    p->Concat(*q);
    EXPECT_EQ(6, p->SizeObservations());
    EXPECT_EQ(2, p->GetPhase());
}

namespace
{
// A PCA model of the fixture's training rows whose cross-validation
// loading sets a test sets itself, with the given rounds (0: the model is
// not cross-validated).
struct LoadingSetsPCAModel : TestPCAModel
{
    LoadingSetsPCAModel(std::shared_ptr<ModelProject> p, const NCModelOptions* o) : TestPCAModel(1, std::move(p), o) {}
    void SetLoadingSets(std::vector<std::shared_ptr<NCDataMatrix<float>>> sets)
    {
        mpPCVSets = std::make_unique<std::vector<std::shared_ptr<NCDataMatrix<float>>>>(std::move(sets));
    }
};

std::shared_ptr<LoadingSetsPCAModel> LoadingSetsModel(const Fixture& f, int R)
{
    NCModelOptions o;
    o.mbCrossValidate = R > 0;
    o.miCVRounds = R > 0 ? R : 7;
    auto pModel = std::make_shared<LoadingSetsPCAModel>(f.pProject, &o);
    pModel->LoadWSData();
    for (int a = 1; a <= 3; ++a)
        pModel->NextComponent(nullptr, false, false);
    return pModel;
}

std::shared_ptr<NCPCPredictions> PredictNew(const Fixture& f, const std::shared_ptr<const ProjectionModel>& pModel)
{
    const auto pData = MakeData(*f.pProject, f.Xnew, f.newObs);
    return NCPCPredictions::Create(pModel, pData.get(), 1, f.pProject, nullptr, nullptr);
}

// The loading set of component a holding R copies of the model's loadings
// of a, with iRows of them.
std::shared_ptr<NCDataMatrix<float>> RepeatedLoadings(const ProjectionModel& m, int a, int iRows)
{
    const NCDataMatrix<float> P = m.GetP(TriState::No);
    auto pSet = std::make_shared<NCDataMatrix<float>>(iRows, P.SizeColumns());
    for (int r = 1; r <= iRows; ++r)
        pSet->SetRow(r, P[a]);
    return pSet;
}
} // namespace

// A model that is not cross-validated has no cross-validated score sets,
// whatever loading sets it holds.
TEST(NCPredictions, NoCrossValidatedScoresWithoutCrossValidation)
{
    const Fixture f;
    const auto pModel = LoadingSetsModel(f, 0);
    pModel->SetLoadingSets(
        {RepeatedLoadings(*pModel, 1, 7), RepeatedLoadings(*pModel, 2, 7), RepeatedLoadings(*pModel, 3, 7)});
    const auto p = PredictNew(f, pModel);
    for (int a = 1; a <= 3; ++a)
        EXPECT_EQ(nullptr, p->GetTCVSet(a));
    EXPECT_EQ(0, p->GetTCVStdDev(1).Size());
}

// Each round's scores come from that round's loadings of every component:
// rounds whose loadings are the model's own give the prediction's scores in
// every row. A cross-validated model lacking a loading set of one row per
// round for a component (none at all, a short one, or one a file left out)
// cannot give them: an internal error on every request, never sets taken
// for "not cross-validated".
TEST(NCPredictions, CrossValidatedScoresNeedALoadingSetOfEveryRound)
{
    const Fixture f;
    const int n = f.Xnew.SizeRows();
    const auto pModel = LoadingSetsModel(f, 7);
    pModel->SetLoadingSets(
        {RepeatedLoadings(*pModel, 1, 7), RepeatedLoadings(*pModel, 2, 9), RepeatedLoadings(*pModel, 3, 7)});
    const auto p = PredictNew(f, pModel);
    const NCDataMatrix<float> T = p->GetT();
    for (int a = 1; a <= 3; ++a) {
        SCOPED_TRACE(a);
        const auto pSet = p->GetTCVSet(a);
        ASSERT_NE(nullptr, pSet);
        ASSERT_EQ(7, pSet->SizeRows());
        ASSERT_EQ(n, pSet->SizeColumns());
        for (int r = 1; r <= 7; ++r)
            for (int i = 1; i <= n; ++i)
                EXPECT_EQ(T[a][i], (*pSet)[r][i]) << r << " " << i;
    }

    const struct
    {
        const char* szCase;
        std::vector<std::shared_ptr<NCDataMatrix<float>>> sets;
    } refused[] = {
        {"no loading sets", {}},
        {"component 2 has six rounds",
         {RepeatedLoadings(*pModel, 1, 7), RepeatedLoadings(*pModel, 2, 6), RepeatedLoadings(*pModel, 3, 7)}},
        {"component 2 has no set", {RepeatedLoadings(*pModel, 1, 7), nullptr, RepeatedLoadings(*pModel, 3, 7)}},
        {"component 1 has no set", {nullptr, RepeatedLoadings(*pModel, 2, 7), RepeatedLoadings(*pModel, 3, 7)}},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.szCase);
        const auto pShort = LoadingSetsModel(f, 7);
        if (!c.sets.empty())
            pShort->SetLoadingSets(c.sets);
        const auto q = PredictNew(f, pShort);
        for (int iCall = 1; iCall <= 2; ++iCall)
            EXPECT_THROW(q->GetTCVSet(1), PreconditionViolation) << "call " << iCall;
        EXPECT_THROW(q->GetTCVStdDev(3), PreconditionViolation);
    }
}

// A component whose loading set a file left out has none: an empty set, and
// no degrees of freedom from it when it is the first.
TEST(NCPredictions, AComponentWithoutALoadingSetHasAnEmptyOne)
{
    const Fixture f;
    const auto pModel = LoadingSetsModel(f, 7);
    pModel->SetLoadingSets({nullptr, RepeatedLoadings(*pModel, 2, 7)});
    EXPECT_EQ(0, pModel->GetPCVSet(1, TriState::No).SizeRows());
    EXPECT_EQ(0.0f, pModel->GetCVStdDevDF(1));
    EXPECT_EQ(0, pModel->GetPCVStdDev(1, TriState::No).Size());
    EXPECT_EQ(7, pModel->GetPCVSet(2, TriState::No).SizeRows());
    pModel->SetLoadingSets({RepeatedLoadings(*pModel, 1, 7), nullptr});
    EXPECT_EQ(6.0f, pModel->GetCVStdDevDF(1));
}

// Standardised residuals: a column with one value or a constant column
// becomes missing instead of being divided by a zero or missing deviation.
TEST(NCPredictions, StandardisingADegenerateColumnGivesMissing)
{
    const Fixture f;
    NCDataMatrix<float> X = f.Xnew.GetRowSubMatrix(1, 6);
    for (int k = 1; k <= 6; ++k) {
        X(k, 5, 0.5f);
        if (k > 1)
            X(k, 9, kMis);
    }
    ObservationInfoVector obs;
    for (int r = 1; r <= 6; ++r)
        obs.push_back(f.newObs[r]);
    const auto p = f.Predict(X, obs);
    const NCDataMatrix<float> S = p->GetXVariables(false, false, TriState::Yes);
    for (int k = 1; k <= 6; ++k) {
        EXPECT_EQ(kMis, S[k][5]);
        EXPECT_EQ(kMis, S[k][9]);
        EXPECT_NE(kMis, S[k][1]);
    }
    // Residuals with 4 rows used by components and centring: columns of
    // five values have 1 degree of freedom left; one value gives none.
    const NCDataMatrix<float> E = p->GetXResiduals(3, false, false, TriState::Yes);
    for (int k = 1; k <= 6; ++k)
        EXPECT_EQ(kMis, E[k][9]);
    const NCDataMatrix<float> R = p->GetRawXResiduals(3);
    const double sd = std::sqrt(R.GetColumnSS(1, R.GetColumnMean(1)) / (6 - 3 - 1));
    EXPECT_NEAR(R[2][1] / sd, E[2][1], 1e-5);
}

// The same statistics for one thread and for all threads.
TEST(NCPredictions, BitIdenticalForAnyThreadCount)
{
    const Fixture f;
    using NCMultiThreading::ThreadingControl;
    const int nSaved = ThreadingControl::GetNumberOfProcessors();
    const bool bSavedOn = ThreadingControl::IsThreadingOn();
    auto run = [&](int threads) {
        ThreadingControl::SetNumberOfProcessors(threads);
        ThreadingControl::SetThreadingIsOn(threads > 1);
        return f.PredictNew();
    };
    const auto p1 = run(1);
    const NCDataVector<float> d1 = p1->GetDModX(3, TriState::Yes, TriState::Yes), t1 = p1->GetT2(3);
    const auto p2 = run(4);
    ExpectSame(d1, p2->GetDModX(3, TriState::Yes, TriState::Yes));
    ExpectSame(t1, p2->GetT2(3));
    ThreadingControl::SetNumberOfProcessors(nSaved);
    ThreadingControl::SetThreadingIsOn(bSavedOn);
    for (int a = 1; a <= 3; ++a)
        ExpectSame(p1->GetT()[a], p2->GetT()[a]);
}
} // namespace kr_test_NCPredictionsTest
