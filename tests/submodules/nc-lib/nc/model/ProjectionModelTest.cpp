#include <gtest/gtest.h>

#include <boost/signals2.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <list>
#include <sstream>
#include <thread>

#include "ProjectionTestModel.h"
#include "StreamEdit.h"
#include "ModelTestData.h"
#include "nc/dataset/DatasetComponents.h"
#include "nc/model/ModelInfo.h"
#include "nc/model/WaveletReconstructor.h"
#include "nc/spectral/WCSModel.h"
#include "nc/workset/BlockPipe.h"
#include "nc/workset/PSPipe.h"
#include "nc/util/NCError.h"
#include "nc/workset/ModelType.h"
#include "nc/util/ncprogr.h"
#include "utl/Exception.h"
#include "utl/Precondition.h"

namespace kr_test_ProjectionModelTest
{

using ModelTestData::Row;

namespace
{
constexpr float kMis = -99.0f;

struct Gasoline
{
    std::map<std::string, std::vector<Row>> ref;
    std::shared_ptr<PSDataTestProject> pProject;
    std::shared_ptr<TestPCAModel> pModel;
};

// The scaled gasoline spectra, a model 1 fitted with three components.
Gasoline FitGasoline(int A = 3)
{
    Gasoline g;
    g.ref = ModelTestData::ReadTagged("gasoline_pca.txt");
    g.pProject = PSDataTestProject::Make(ModelTestData::ToMatrix(g.ref["X"]));
    g.pProject->AddModel(1);
    g.pModel = std::make_shared<TestPCAModel>(1, g.pProject);
    g.pModel->LoadWSData();
    for (int a = 1; a <= A; ++a)
        g.pModel->NextComponent(nullptr, false, false);
    return g;
}

void ExpectNear(const Row& e, const NCDataVector<float>& v, double rel, const char* what)
{
    ASSERT_EQ(static_cast<int>(e.size()), v.Size()) << what;
    for (int i = 1; i <= v.Size(); ++i)
        EXPECT_NEAR(e[static_cast<size_t>(i - 1)], v[i], rel * std::max(1.0, std::fabs(e[static_cast<size_t>(i - 1)])))
            << what << " " << i;
}

std::string Bytes(const UStreamBase& o)
{
    std::ostringstream os(std::ios::binary);
    os << o;
    return os.str();
}

std::string ErrorText(const std::function<void()>& f)
{
    try {
        f();
    } catch (const NCError& e) {
        return e.Why(std::locale());
    }
    return "<no NCError>";
}
} // namespace

// Weighting off, on complete unit-variance data: T2, R2X, eigenvalues,
// leverages and DModX against scikit-learn and numpy.
TEST(ProjectionModel, GasolinePCAAgainstScikitLearn)
{
    Gasoline g = FitGasoline();
    const TestPCAModel& m = *g.pModel;
    const int N = 60, K = 41;
    ASSERT_EQ(3, m.GetComponents());
    for (int a = 1; a <= 3; ++a) {
        SCOPED_TRACE(a);
        const float ratio = static_cast<float>(g.ref["ratio"][0][static_cast<size_t>(a - 1)]);
        EXPECT_NEAR(ratio, m.GetR2X(a), 1e-4);
        EXPECT_NEAR(std::min(N, K) * ratio, m.GetEigenValue(a), 1e-3 * std::min(N, K));
        ExpectNear(g.ref["t2"][static_cast<size_t>(a - 1)], m.GetT2(a), 1e-3, "t2");
        ExpectNear(g.ref["lev"][static_cast<size_t>(a - 1)], m.GetOLevX()[a], 1e-4, "lev");
        ExpectNear(g.ref["dmodx"][static_cast<size_t>(a - 1)], m.GetDModX(a, TriState::No, TriState::No), 1e-4,
                   "dmodx");
        const float s0 = static_cast<float>(g.ref["s0"][0][static_cast<size_t>(a - 1)]);
        EXPECT_NEAR(s0, m.GetXResidualVariance(a), 1e-4 * s0);
        const NCDataVector<float> norm = m.GetDModX(a, TriState::No, TriState::Yes);
        EXPECT_NEAR(g.ref["dmodx"][static_cast<size_t>(a - 1)][0] / std::sqrt(s0), norm[1], 1e-3);
    }
    EXPECT_NEAR(g.ref["ratio"][0][0] + g.ref["ratio"][0][1], m.GetR2XCum(2), 1e-4);
    // The T2 range over all components is T2 itself.
    const NCDataVector<float> r = m.GetT2Range(1, 3), t = m.GetT2(3);
    for (int i = 1; i <= N; ++i)
        EXPECT_EQ(t[i], r[i]);
    // The DModX limit with the default level.
    const float v = m.GetDModModelDF(3);
    EXPECT_GT(v, 1.0f);
    EXPECT_GT(m.GetDModXCrit(3, -99.0f, TriState::Yes), 1.0f);
    EXPECT_EQ("Component out of range (4).\nModel 1 has 3 components.",
              ErrorText([&] { m.GetDModXCrit(4, -99.0f, TriState::Yes); }));
    // PModX is a probability.
    const NCDataVector<float> p = m.GetPModX(2);
    for (int i = 1; i <= N; ++i) {
        EXPECT_GE(p[i], 0.0f);
        EXPECT_LE(p[i], 1.0f);
    }
}

// The modelling-power weighted residual variance of X and the critical
// DModX of a small PCA model against numpy's SVD and scipy's F quantiles
// (gen_mpow_dmodx_reference.py): with the model's own modelling power and
// residuals, and with a caller's weights and residuals holding missing
// values, a row missing throughout and a row whose values meet only
// variables without weight. Level -99 is the model's limit level, not its
// second confidence level.
TEST(ProjectionModel, WeightedResidualVarianceAndDModXLimitAgainstNumpy)
{
    auto ref = ModelTestData::ReadTagged("mpow_dmodx.txt");
    std::vector<Row> X, E;
    for (const Row& r : ref["X"])
        X.emplace_back(r.begin() + 1, r.end());
    for (const Row& r : ref["Egiven"])
        E.emplace_back(r.begin() + 1, r.end());
    auto pProject = PSDataTestProject::Make(ModelTestData::ToMatrix(X));
    pProject->AddModel(1);
    NCModelOptions o;
    o.mfConfidenceLevel = static_cast<float>(ref["limitlevel"][0][0]);
    o.mfSecondConfidenceLevel = 0.5f;
    auto m = std::make_shared<TestPCAModel>(1, pProject, &o);
    m->LoadWSData();
    for (int a = 1; a <= 2; ++a)
        ASSERT_TRUE(m->NextComponent(nullptr, false, false));
    ASSERT_EQ(2, m->GetComponents());
    ASSERT_EQ(12, m->SizeObservations());
    auto near = [](double e, double v, const std::string& what) {
        EXPECT_NEAR(e, v, 1e-4 * std::max(1.0, std::fabs(e))) << what;
    };
    for (const Row& r : ref["mpowdefault"]) {
        const int a = static_cast<int>(r[0]);
        near(r[1], m->GetMpowWeightedXResidualVariance(a), "own weights, a=" + std::to_string(a));
    }
    const NCDataVector<float> w = ModelTestData::ToVector(ref["mpowgiven"][0]);
    const NCDataMatrix<float> given = ModelTestData::ToMatrix(E);
    ASSERT_EQ(10, given.GetNumMisVal());
    for (const Row& r : ref["mpowgivenvalue"]) {
        const int a = static_cast<int>(r[0]);
        near(r[1], m->GetMpowWeightedXResidualVariance(a, &w, &given), "given weights, a=" + std::to_string(a));
    }
    EXPECT_EQ(kMis, m->GetMpowWeightedXResidualVariance(3, &w, &given));
    EXPECT_EQ(kMis, m->GetMpowWeightedXResidualVariance(-1, &w, &given));
    ASSERT_EQ(12u, ref["dmodxcrit"].size());
    for (const Row& r : ref["dmodxcrit"]) {
        const int a = static_cast<int>(r[0]);
        const std::string what = "a=" + std::to_string(a) + " level=" + std::to_string(r[1]) +
                                 " norm=" + std::to_string(static_cast<int>(r[2]));
        near(r[3], m->GetDModXCrit(a, static_cast<float>(r[1]), r[2] != 0 ? TriState::Yes : TriState::No), what);
    }
}

// A component that was computed but is no longer in use keeps weighted
// distances of its own, but has no weighted residual variance to normalise
// them by: every normalised weighted distance of it is missing. Within the
// components in use the same distances are divided by the root of that
// variance.
TEST(OnionModel, NormalisedWeightedDModXOfAComponentNotInUseIsMissing)
{
    Gasoline g = FitGasoline(2);
    TestPCAModel& m = *g.pModel;
    m.SetNumberOfComponents(1);
    ASSERT_EQ(1, m.GetComponents());
    ASSERT_EQ(2, m.GetComputedComponents());
    const int N = m.SizeObservations();
    ASSERT_EQ(kMis, m.GetMpowWeightedXResidualVariance(2));
    const NCDataVector<float> absolute = m.GetDModX(2, TriState::Yes, TriState::No);
    const NCDataVector<float> normalised = m.GetDModX(2, TriState::Yes, TriState::Yes);
    ASSERT_EQ(N, absolute.Size());
    ASSERT_EQ(N, normalised.Size());
    EXPECT_EQ(0, absolute.GetNumMisVal());
    for (int i = 1; i <= N; ++i)
        EXPECT_EQ(kMis, normalised[i]) << i;

    const float s2 = m.GetMpowWeightedXResidualVariance(1);
    ASSERT_GT(s2, 0.0f);
    const NCDataVector<float> inUse = m.GetDModX(1, TriState::Yes, TriState::No);
    const NCDataVector<float> inUseNormalised = m.GetDModX(1, TriState::Yes, TriState::Yes);
    ASSERT_EQ(N, inUseNormalised.Size());
    for (int i = 1; i <= N; ++i) {
        ASSERT_NE(kMis, inUse[i]) << i;
        EXPECT_FLOAT_EQ(inUse[i] * (1.0f / std::sqrt(s2)), inUseNormalised[i]) << i;
    }
}

// The correlation-scaled scores: the largest squared norms summed in single
// precision, the factor sqrt(d / b) with the quotient in single and the root
// in double, and the scores multiplied by it in single; a missing score
// stays missing and takes no part in the norms.
TEST(ProjectionModel, ScoreCorrelationFactorInSinglePrecision)
{
    const int A = 3, N = 40, K = 25;
    NCDataMatrix<float> T(A, N), PCorr(A, K);
    unsigned int state = 12345u;
    auto next = [&state] {
        state = state * 1103515245u + 12345u;
        return static_cast<float>((state >> 8) % 2000000u) / 1000000.0f - 1.0f;
    };
    for (int a = 1; a <= A; ++a) {
        for (int k = 1; k <= N; ++k)
            T(a, k, 7.3f * next());
        for (int k = 1; k <= K; ++k)
            PCorr(a, k, 0.57f * next());
    }
    T(2, 5, -99.0f);
    const std::list<int> comps{3, 1};

    // The largest squared norm over the columns, in single and in double.
    const auto largest = [&comps](const NCDataMatrix<float>& M, float& rSingle, double& rDouble) {
        rSingle = 0;
        rDouble = 0;
        for (int k = 1; k <= M.SizeColumns(); ++k) {
            float s = 0;
            double sd = 0;
            for (int a : comps) {
                s += M[a][k] * M[a][k];
                sd += static_cast<double>(M[a][k]) * M[a][k];
            }
            rSingle = std::max(rSingle, s);
            rDouble = std::max(rDouble, sd);
        }
    };
    float b = 0, d = 0;
    double bd = 0, dd = 0;
    largest(T, b, bd);
    largest(PCorr, d, dd);
    const float f = static_cast<float>(std::sqrt(static_cast<double>(d / b)));
    const double fd = std::sqrt(dd / bd);

    const NCDataMatrix<float> R = ProjectionModel::GetScoresCorr(&comps, T, PCorr);
    ASSERT_EQ(R.SizeRows(), 2);
    ASSERT_EQ(R.SizeColumns(), N);
    int iDiffersFromDouble = 0;
    int r = 1;
    for (int a : comps) {
        for (int k = 1; k <= N; ++k) {
            EXPECT_EQ(R[r][k], T[a][k] * f) << "component " << a << ", observation " << k;
            iDiffersFromDouble += R[r][k] != static_cast<float>(T[a][k] * fd);
        }
        ++r;
    }
    EXPECT_GT(iDiffersFromDouble, 0) << "the data tell the two precisions apart";

    // Component 2 has the missing score.
    const std::list<int> two{2};
    const NCDataMatrix<float> R2 = ProjectionModel::GetScoresCorr(&two, T, PCorr);
    EXPECT_EQ(R2[1][5], -99.0f);
    // No scores: the factor is 0.
    const NCDataMatrix<float> zero = ProjectionModel::GetScoresCorr(&comps, NCDataMatrix<float>(A, N, 0.0f), PCorr);
    EXPECT_EQ(zero[1][1], 0.0f);
}

TEST(ProjectionModel, StreamsRoundTripByteExact)
{
    Gasoline g = FitGasoline(2);
    const std::string bytes = Bytes(*g.pModel);
    TestPCAModel back(0, g.pProject);
    std::istringstream is(bytes, std::ios::binary);
    is >> static_cast<UStreamBase&>(back);
    ASSERT_FALSE(is.fail());
    EXPECT_EQ(2, back.GetComponents());
    EXPECT_EQ(2, back.GetComputedComponents());
    EXPECT_EQ(bytes, Bytes(back));
    // The statistics that need no data come back with the members.
    EXPECT_EQ(g.pModel->GetR2X(2), back.GetR2X(2));
    EXPECT_EQ(g.pModel->GetT2(2)[5], back.GetT2(2)[5]);

    // A stored component count beyond the stored results is refused.
    TestPCAModel damaged(0, g.pProject);
    std::string bad = bytes;
    const std::string a2("\x02\x00\x00\x00", 4);
    // The count is the first 4-byte item after the model number 1.
    const size_t at = bad.find(std::string("\x01\x00\x00\x00", 4) + a2);
    ASSERT_NE(std::string::npos, at);
    bad.replace(at + 4, 4, std::string("\x09\x00\x00\x00", 4));
    std::istringstream isBad(bad, std::ios::binary);
    EXPECT_THROW(isBad >> static_cast<UStreamBase&>(damaged), NCError);
}

TEST(ProjectionModel, LoadDataPostComponentAndClear)
{
    const NCDataMatrix<float> X = FiveByThree();
    auto pProject = PSDataTestProject::Make(X);
    TestPCAModel m(1, pProject);
    m.LoadWSData();
    ASSERT_EQ(1, m.GetSSX().Size());
    EXPECT_EQ(1, m.GetSSVarX().SizeRows());
    EXPECT_EQ(0, m.GetComponents());
    EXPECT_EQ(1, m.GetDModXTable().SizeRows());
    m.NextComponent(nullptr, false, false);
    EXPECT_EQ(2, m.GetSSX().Size());
    EXPECT_EQ(2, m.GetDModXTable().SizeRows());
    // 5 observations, 7 rounds, no explicit groups: 5 groups.
    const NCIntegralVector<int, -99> groups = m.GetObservationCVGroupsVector();
    ASSERT_EQ(5, groups.Size());
    for (int i = 1; i <= 5; ++i)
        EXPECT_EQ(i % 5, groups[i]);
    EXPECT_EQ("Cross-validation groups can only be set if the model is unfitted.",
              ErrorText([&] { m.SetObservationCVGroups(nullptr, 3); }));

    NCModelOptions o = m.GetModelOptions();
    o.miCVRounds = 4;
    EXPECT_EQ("Can't change cross-validation rounds for fitted models.", ErrorText([&] { m.SetModelOptions(&o); }));
    o.miCVRounds = 7;
    o.mfConfidenceLevel = 0.99f;
    m.GetOLevX();
    m.SetModelOptions(&o); // saves the model
    EXPECT_EQ(0.99f, m.GetModelOptions().mfConfidenceLevel);
    EXPECT_TRUE(pProject->GetDataSource()->StreamExists(pProject->GetStreamName(ModelProject::ModelStream, 1)));

    m.Clear();
    EXPECT_EQ(0, m.GetComponents());
    EXPECT_EQ(0, m.GetSSX().Size());

    pProject->mbNoData = true;
    EXPECT_EQ("Could not load the workset.", ErrorText([&] { m.LoadWSData(); }));
}

// New options reach the stored descriptor of the model with the saved model.
TEST(ProjectionModel, NewOptionsRefreshTheStoredDescriptor)
{
    NCDataMatrix<float> X(6, 3, 0.0f);
    for (int i = 1; i <= 6; ++i)
        for (int k = 1; k <= 3; ++k)
            X(i, k, static_cast<float>((i * 5 + k * 3) % 7) - 3.0f);
    auto pProject = PSDataTestProject::Make(X);
    pProject->AddModel(1, 0x101);
    auto m = std::make_shared<TestPCAModel>(1, pProject);
    m->LoadWSData();
    ASSERT_TRUE(m->NextComponent(nullptr, false, false));
    ASSERT_FALSE(pProject->mModelInfos[1]->mbSecondResidualFlag);
    NCModelOptions o = m->GetModelOptions();
    o.mbSecondResidualFlag = true;
    m->SetModelOptions(&o);
    const ModelInfo& stored = *pProject->mModelInfos[1];
    EXPECT_TRUE(stored.mbSecondResidualFlag);
    EXPECT_EQ(stored.SizeComponents(), 1);
    EXPECT_EQ(stored.miCVRounds, 7);
    ASSERT_EQ(stored.mSSX.Size(), 2);
    EXPECT_EQ(stored.mSSX[2], m->GetSSX()[2]);
    EXPECT_TRUE(stored.IsModelFitted(*pProject));
}

TEST(ProjectionModel, DegenerateCountsGiveMissing)
{
    // One observation: no score variance, no T2 and no T2 limit.
    NCDataMatrix<float> X(1, 3, 1.0f);
    X(1, 2, 2.0f);
    auto pProject = PSDataTestProject::Make(X, false);
    TestPCAModel m(1, pProject);
    m.LoadWSData();
    m.NextComponent(nullptr, false, false);
    NCDataVector<float> var;
    m.GetTVariance(var, nullptr, nullptr);
    EXPECT_EQ(kMis, var[1]);
    EXPECT_EQ(kMis, m.GetT2(1)[1]);
    EXPECT_EQ(kMis, m.GetT2Crit(1, 0.05f));
    EXPECT_EQ(kMis, m.GetR2XAdj(1)); // no residual degrees of freedom
}

// Data without any variation leave no residual variance to normalise by:
// the normalised distances are missing, never 0 divided by 0.
TEST(ProjectionModel, NormalisedDModXWithoutResidualVarianceIsMissing)
{
    auto pProject = PSDataTestProject::Make(NCDataMatrix<float>(5, 3, 0.0f));
    TestPCAModel m(1, pProject);
    m.LoadWSData();
    ASSERT_EQ(0.0f, m.GetXResidualVariance(0));
    const NCDataVector<float> absolute = m.GetDModX(0, TriState::No, TriState::No);
    const NCDataVector<float> normalised = m.GetDModX(0, TriState::No, TriState::Yes);
    ASSERT_EQ(5, normalised.Size());
    for (int i = 1; i <= 5; ++i) {
        EXPECT_EQ(0.0f, absolute[i]) << i;
        EXPECT_EQ(kMis, normalised[i]) << i;
    }
}

// A variable without variation has no modelling power (0), while its
// adjusted explained variation, a share of that variance, is missing.
TEST(ProjectionModel, ModellingPowerOfAConstantVariableIsZero)
{
    NCDataMatrix<float> X(6, 3, 0.0f);
    for (int i = 1; i <= 6; ++i) {
        X(i, 1, static_cast<float>((i * 5) % 7) - 3.0f);
        X(i, 2, static_cast<float>((i * 3) % 5) - 2.0f);
    }
    auto pProject = PSDataTestProject::Make(X);
    TestPCAModel m(1, pProject);
    m.LoadWSData();
    ASSERT_TRUE(m.NextComponent(nullptr, false, false));
    ASSERT_EQ(0.0f, m.GetS2VarX(0)[3]);
    for (const int a : {0, 1}) {
        const NCDataVector<float> mpow = m.GetModelingPower(a);
        ASSERT_EQ(3, mpow.Size());
        EXPECT_EQ(0.0f, mpow[3]) << "component " << a;
        for (const int k : {1, 2}) {
            const float s0 = m.GetS2VarX(0)[k], sa = m.GetS2VarX(a)[k];
            EXPECT_FLOAT_EQ(std::max(0.0f, 1.0f - std::sqrt(sa / s0)), mpow[k]) << "component " << a;
        }
    }
    EXPECT_EQ(kMis, m.GetR2VXAdj(1)[3]);
    EXPECT_EQ(kMis, m.GetR2VXAdjCum(1)[3]);
}

TEST(ProjectionModel, GettersOnSeveralThreadsMatchSerialCalls)
{
    Gasoline g = FitGasoline();
    const TestPCAModel& m = *g.pModel;
    m.ClearCache();
    const NCDataVector<float> d = m.GetDModX(2, TriState::Yes, TriState::Yes);
    const NCDataMatrix<float> lev = m.GetOLevX();
    const NCDataMatrix<float> pc = m.GetPCorr();
    m.ClearCache();
    std::vector<std::thread> threads;
    std::atomic<int> bad{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 5; ++i) {
                const NCDataVector<float> d2 = m.GetDModX(2, TriState::Yes, TriState::Yes);
                const NCDataMatrix<float> l2 = m.GetOLevX();
                const NCDataMatrix<float> p2 = m.GetPCorr();
                for (int k = 1; k <= d.Size(); ++k)
                    if (d2[k] != d[k] || l2[3][k] != lev[3][k])
                        ++bad;
                if (p2[2][7] != pc[2][7])
                    ++bad;
            }
        });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(0, bad.load());
}

namespace
{
struct AutoFitCase
{
    std::shared_ptr<PSDataTestProject> pProject;
    std::shared_ptr<TestPCAModel> pModel;
    std::shared_ptr<int> pSignals = std::make_shared<int>(0);
    boost::signals2::scoped_connection connection;
};

// Four centred observations of five variables: at most three components.
NCDataMatrix<float> FourObservations()
{
    const float v[4][5] = {{1.5f, -0.5f, 2.0f, 0.25f, -1.0f},
                           {-0.5f, 1.0f, -1.5f, 0.75f, 0.5f},
                           {-2.0f, -1.5f, 0.5f, -1.25f, 1.5f},
                           {1.0f, 1.0f, -1.0f, 0.25f, -1.0f}};
    NCDataMatrix<float> X(4, 5);
    for (int i = 1; i <= 4; ++i)
        for (int k = 1; k <= 5; ++k)
            X(i, k, v[i - 1][k - 1]);
    return X;
}

void MakeAutoFit(AutoFitCase& c, std::vector<int> verdicts, const NCDataMatrix<float>* pX = nullptr)
{
    const auto ref = ModelTestData::ReadTagged("gasoline_pca.txt");
    c.pProject = PSDataTestProject::Make(pX ? *pX : ModelTestData::ToMatrix(ref.at("X")));
    c.pProject->AddModel(1);
    c.pModel = std::make_shared<TestPCAModel>(1, c.pProject);
    c.pModel->mVerdicts = std::move(verdicts);
    c.pModel->miMaxComponents = 5;
    c.pModel->LoadWSData();
    auto pCount = c.pSignals;
    c.connection = NCSignals::ConnectModelChanged([pCount](ModelProject&, const ModelChangeInfo&) { ++*pCount; });
}

// Model-changed notifications the host heard.
int Saves(const AutoFitCase& c)
{
    return *c.pSignals;
}

class BreakingProgress : public NCProgressImpl
{
public:
    bool IsBreakPressed() override { return ++miCalls >= 2; }
    void SetText(const std::string&) override {}
    void SetRange(float, float) override {}
    bool SetValue(float) override { return true; }
    bool NextSpin() override { return true; }
    void SpinDone() override {}
    void Hide() override {}
    void Show() override {}
    bool PushSubRange(float, float, const std::string&) override { return true; }
    bool PopSubRange() override { return true; }
    int miCalls = 0;
};
} // namespace

TEST(OnionModel, AutoFitCases)
{
    {
        SCOPED_TRACE("second component NS: one component, one save");
        AutoFitCase c;
        MakeAutoFit(c, {SignificanceE::R1, SignificanceE::NS});
        c.pModel->AutoFit(nullptr);
        EXPECT_EQ(1, c.pModel->GetComponents());
        EXPECT_EQ(2, c.pModel->GetComputedComponents());
        EXPECT_EQ(1, Saves(c));
        EXPECT_FALSE(c.pModel->IsSaveDeferred());
    }
    {
        SCOPED_TRACE("NA on the last component keeps all");
        AutoFitCase c;
        MakeAutoFit(c, {SignificanceE::R1, SignificanceE::R1, SignificanceE::NA});
        c.pModel->AutoFit(nullptr);
        EXPECT_EQ(3, c.pModel->GetComponents());
        EXPECT_EQ(1, Saves(c));
    }
    {
        SCOPED_TRACE("no further component: all kept, one save");
        AutoFitCase c;
        MakeAutoFit(c, {});
        c.pModel->miMaxComponents = 2;
        c.pModel->AutoFit(nullptr);
        EXPECT_EQ(2, c.pModel->GetComponents());
        EXPECT_EQ(1, Saves(c));
    }
    {
        SCOPED_TRACE("first component fails on a fitted model: nothing changes");
        AutoFitCase c;
        MakeAutoFit(c, {});
        c.pProject->mModelInfos[1]->SetIsModelFitted(true);
        c.pModel->miFailAt = 1;
        EXPECT_THROW(c.pModel->AutoFit(nullptr), NCError);
        EXPECT_EQ(0, c.pModel->GetComponents());
        EXPECT_EQ(0, Saves(c));
        c.pModel->miFailAt = 0;
        c.pModel->miMaxComponents = 0;
        c.pModel->AutoFit(nullptr); // cannot fit one: fitted model left alone
        EXPECT_EQ(0, Saves(c));
    }
    {
        SCOPED_TRACE("all components fitted, the second NS: one component, one save");
        AutoFitCase c;
        const NCDataMatrix<float> X = FourObservations();
        MakeAutoFit(c, {SignificanceE::R1, SignificanceE::NS, SignificanceE::R1}, &X);
        for (int a = 0; a < 3; ++a)
            ASSERT_TRUE(c.pModel->NextComponent(nullptr, false, false));
        ASSERT_EQ(3, c.pModel->GetComponents());
        *c.pSignals = 0;
        c.pProject->mComponentsChanged.clear();
        c.pModel->AutoFit(nullptr);
        EXPECT_EQ(1, c.pModel->GetComponents());
        EXPECT_EQ(3, c.pModel->GetComputedComponents());
        EXPECT_EQ(1, Saves(c));
        auto back = std::make_shared<TestPCAModel>(1, c.pProject);
        ASSERT_TRUE(
            StreamEdit::ReadBytes(c.pProject->mpSource->mStreams["ncmodel1"], static_cast<UStreamBase&>(*back)));
        EXPECT_EQ(1, back->GetComponents());
    }
    {
        SCOPED_TRACE("a stored model whose second pass fails: the project is told once");
        AutoFitCase c;
        MakeAutoFit(c, {});
        c.pModel->SetNumberOfComponents(0);
        ASSERT_TRUE(c.pProject->ReadIsModelFitted(1));
        c.pProject->mComponentsChanged.clear();
        c.pModel->miFailAt = 2;
        EXPECT_THROW(c.pModel->AutoFit(nullptr), NCError);
        EXPECT_EQ(0, c.pModel->GetComponents());
        EXPECT_EQ(std::vector<int>{1}, c.pProject->mComponentsChanged);
        EXPECT_FALSE(c.pModel->IsSaveDeferred());
    }
    {
        SCOPED_TRACE("the first store of an unfitted model fails: the project is told once");
        AutoFitCase c;
        MakeAutoFit(c, {});
        c.pModel->miMaxComponents = 0;
        c.pProject->mpSource->mRefused = {"ncmodel1"};
        try {
            c.pModel->AutoFit(nullptr);
            ADD_FAILURE() << "the fit reported no failure";
        } catch (const NCError& e) {
            EXPECT_EQ("Could not save the model.", e.GetInvariantText());
        }
        EXPECT_EQ(std::vector<int>{1}, c.pProject->mComponentsChanged);
        EXPECT_FALSE(c.pProject->mpSource->StreamExists("ncmodel1"));
    }
    {
        SCOPED_TRACE("re-activated components are not recomputed");
        AutoFitCase c;
        MakeAutoFit(c, {});
        for (int a = 0; a < 4; ++a)
            c.pModel->NextComponent(nullptr, false, false);
        c.pModel->SetNumberOfComponents(2);
        EXPECT_EQ(4, c.pModel->miComputed);
        c.pModel->NextComponent(nullptr, false, false);
        EXPECT_EQ(3, c.pModel->GetComponents());
        EXPECT_EQ(4, c.pModel->miComputed);
        EXPECT_EQ(5, c.pModel->GetDModXTable().SizeRows());
        EXPECT_THROW(c.pModel->SetNumberOfComponents(4), PreconditionViolation);
    }
}

TEST(OnionModel, BreakDuringAutoFitIsACancelAndKeepsOneState)
{
    AutoFitCase c;
    MakeAutoFit(c, {});
    const auto old = NCProgressFactory::SetFactory(
        [](const std::string&, float, float, bool, bool, bool, const std::string&) -> NCProgressFactory::ProgressPtr {
            return std::make_unique<BreakingProgress>();
        });
    NCProgress progress("", 0, 1, false, false, false, "");
    NCProgressFactory::SetFactory(old);
    EXPECT_THROW(c.pModel->AutoFit(&progress), CancelException);
    // The model is back at the components the stored model holds (none), the
    // components computed meanwhile are kept for a later fit.
    EXPECT_EQ(0, c.pModel->GetComponents());
    EXPECT_GE(c.pModel->GetComputedComponents(), 1);
    EXPECT_EQ(0, Saves(c));
    EXPECT_FALSE(c.pModel->IsSaveDeferred());
}

namespace
{
// The "PModel" record of a model alone (header, base, directory).
std::string PModelBytes(ProjectionModel& m)
{
    std::ostringstream os(std::ios::binary);
    m.UStreamableReset();
    m.ProjectionModel::UStreamableStartWrite(os);
    m.UStreamableReset();
    return os.str();
}

bool ReadPModel(ProjectionModel& m, const std::string& bytes)
{
    std::istringstream is(bytes, std::ios::binary);
    m.UStreamableReset();
    const bool ok = m.ProjectionModel::UStreamableStartRead(is);
    m.UStreamableReset();
    return ok;
}

std::string WithPModelVersion(StreamEdit::Record r, std::uint16_t v)
{
    std::memcpy(r.mstrHead.data() + 2 + 6, &v, 2);
    return r.Write();
}
} // namespace

TEST(ProjectionModel, OlderAndDamagedPModelRecords)
{
    Gasoline g = FitGasoline(1);
    const std::string bytes = PModelBytes(*g.pModel);
    ASSERT_EQ(0, bytes.compare(2, 6, "PModel"));
    StreamEdit::Record r = StreamEdit::Split(bytes, StreamEdit::FindDirectory(bytes, 28));

    // Version 3: entry 18 is a flag; set, the filter is unknown. Without
    // entry 27 the centred sums of squares are the plain ones.
    r.mItems[18] = StreamEdit::Item(std::string("\x01", 1));
    r.mItems.erase(27);
    TestPCAModel v3(0, g.pProject);
    ASSERT_TRUE(ReadPModel(v3, WithPModelVersion(r, 3)));
    ASSERT_EQ(1u, v3.GetWaveletFilterIDs().size());
    EXPECT_EQ(0xC271D501u, v3.GetWaveletFilterIDs()[0]);
    EXPECT_EQ(v3.GetSSX()[2], g.pModel->GetSSX()[2]);
    // A wavelet filter the project does not hold is passed over: the
    // loadings come back as they are.
    const NCDataMatrix<float> rebuilt = v3.GetP(TriState::Yes);
    const NCDataMatrix<float> plain = v3.GetP(TriState::No);
    ASSERT_EQ(1, plain.SizeRows());
    ASSERT_EQ(rebuilt.SizeColumns(), plain.SizeColumns());
    EXPECT_EQ(rebuilt[1][1], plain[1][1]);
    r.mItems[18] = StreamEdit::Item(std::string("\x00", 1));
    TestPCAModel v3b(0, g.pProject);
    ASSERT_TRUE(ReadPModel(v3b, WithPModelVersion(r, 3)));
    EXPECT_TRUE(v3b.GetWaveletFilterIDs().empty());

    // Versions 1 and 2 belong to unconverted projects; 5 is not read.
    TestPCAModel old(0, g.pProject);
    EXPECT_THROW(ReadPModel(old, WithPModelVersion(r, 2)), PreconditionViolation);
    EXPECT_FALSE(ReadPModel(old, WithPModelVersion(r, 5)));

    // Cross-validation groups that do not fit the observations are refused.
    StreamEdit::Record d = StreamEdit::Split(bytes, StreamEdit::FindDirectory(bytes, 28));
    d.mItems[26] = StreamEdit::Item(StreamEdit::Bytes(NCIntegralVector<int, -99>{0, 1}));
    TestPCAModel damaged(0, g.pProject);
    EXPECT_THROW(ReadPModel(damaged, d.Write()), NCError);
}

// The model record's directory holds every entry the model can write, the
// optional ones included, in 28 items; a record written with room for 30
// items, as older files hold, reads back the same.
TEST(ProjectionModel, RecordDirectoryOfEveryEntryAndOfOlderCapacity)
{
    Gasoline g = FitGasoline(1);
    const std::string bytes = PModelBytes(*g.pModel);
    const std::size_t nDir = bytes.find("zA");
    ASSERT_NE(nDir, std::string::npos);
    StreamEdit::Record r = StreamEdit::Split(bytes, nDir);
    EXPECT_EQ(r.mnCapacity, 28);

    // The optional entries: score and loading sets, classes and groups.
    std::vector<std::shared_ptr<NCDataMatrix<float>>> sets{std::make_shared<NCDataMatrix<float>>(1, 1, 0.5f)};
    std::ostringstream os(std::ios::binary);
    ProjectionModel::WriteMatrixVector(os, &sets);
    const int N = g.pModel->SizeObservations();
    r.mItems[19] = StreamEdit::Item(os.str());
    r.mItems[20] = StreamEdit::Item(os.str());
    r.mItems[21] = StreamEdit::Item(StreamEdit::Bytes(NCIntegralVector<int, -99>(N, 2)));
    r.mItems[26] = StreamEdit::Item(StreamEdit::Bytes(NCIntegralVector<int, -99>(N, 0)));
    ASSERT_EQ(r.mItems.size(), 28u);
    const std::string full = r.Write();
    TestPCAModel every(0, g.pProject);
    ASSERT_TRUE(ReadPModel(every, full));
    EXPECT_EQ(PModelBytes(every), full);

    for (const std::string& stored : {bytes, full}) {
        StreamEdit::Record older = StreamEdit::Split(stored, nDir);
        older.mnCapacity = 30;
        TestPCAModel read(0, g.pProject);
        ASSERT_TRUE(ReadPModel(read, older.Write()));
        EXPECT_EQ(PModelBytes(read), stored);
    }
}

// A model on wavelet coefficients: its residuals come back on the spectral
// variables, each row through the project's filter, the labels with them.
TEST(ProjectionModel, ResultsRebuiltThroughTheWaveletFilter)
{
    Gasoline g = FitGasoline(1);
    const std::string bytes = PModelBytes(*g.pModel);
    StreamEdit::Record r = StreamEdit::Split(bytes, StreamEdit::FindDirectory(bytes, 28));
    r.mItems[18] = StreamEdit::Item(std::string("\x01", 1));
    auto v3 = std::make_shared<TestPCAModel>(0, g.pProject);
    ASSERT_TRUE(ReadPModel(*v3, WithPModelVersion(r, 3)));
    // The filter behind the stored identifier made the model's first 8
    // variables from 20 spectral ones.
    WaveletOptions o;
    const NCIntVector kept{1, 2, 3, 4, 5, 6, 7, 8};
    auto wcs = WCSModel::Create(nullptr, 20, &kept, nullptr, &o, nullptr, nullptr, -99.0);
    SpectralModel::IDVector made(8), spectral(20);
    for (int k = 1; k <= 8; ++k)
        made(k) = g.pProject->mVarIDs[k];
    for (int k = 1; k <= 20; ++k)
        spectral(k) = 5000u + static_cast<unsigned>(k);
    wcs->SetOriginalIDs(spectral);
    wcs->SetTransformedIDs(made, {1});
    g.pProject->mSpectralFilters[0xC271D501u] = wcs;

    // A pipe without segments: every term weight is 1.
    g.pProject->mPipes[v3->GetModelNumber()] = PSPipe::Create(*g.pProject, std::make_unique<BlockPipe>(*g.pProject),
                                                              std::make_unique<BlockPipe>(*g.pProject), 1, 0, nullptr);

    const NCDataMatrix<float> P = v3->GetP(TriState::No);
    const NCDataMatrix<float> R = v3->GetP(TriState::Yes);
    ASSERT_EQ(R.SizeRows(), P.SizeRows());
    ASSERT_EQ(R.SizeColumns(), P.SizeColumns() - 8 + 20);
    const NCDataVector<float> row = P[1];
    std::unique_ptr<NCDataVector<float>> expected(
        WaveletReconstructor::ReconstructVector(*wcs, WaveletReconstructor::eWeighted, &row, v3->GetXTerms(), v3,
                                                g.pProject->GetPSPipe(v3->GetModelNumber()), nullptr));
    for (int k = 1; k <= R.SizeColumns(); ++k)
        ASSERT_EQ(R[1][k], (*expected)[k]) << k;
    EXPECT_EQ(R[1][21], P[1][9]);
    // The spectral part is the inverse transform of the zero-filled coefficients.
    NCDataVector<float> c(8);
    for (int k = 1; k <= 8; ++k)
        c(k, P[1][k]);
    std::unique_ptr<NCDataVector<float>> back(wcs->BackwardTransform(&c));
    for (int k = 1; k <= 20; ++k)
        EXPECT_EQ(R[1][k], (*back)[k]) << k;
}

// Stored counts are checked against what the record holds before anything
// is sized or indexed by them: each damage is an error, never a crash.
TEST(ProjectionModel, DamagedStoredCountsAreRefused)
{
    Gasoline g = FitGasoline(1);
    const std::string bytes = PModelBytes(*g.pModel);
    auto i32 = [](std::int32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
    struct Case
    {
        const char* what;
        std::uint16_t entry;
        std::string item;
        bool bThrows; // else the read fails
    };
    const Case cases[] = {
        {"negative component count", 1, i32(-1), true},
        {"more components than results", 1, i32(3), true},
        {"CV set count beyond the bytes left", 19, i32(0x7fffffff), false},
        {"CV groups beyond the rounds", 26,
         StreamEdit::Bytes(NCIntegralVector<int, -99>(g.pModel->SizeObservations(), 9)), true},
    };
    for (const Case& c : cases) {
        StreamEdit::Record r = StreamEdit::Split(bytes, StreamEdit::FindDirectory(bytes, 28));
        r.mItems[c.entry] = StreamEdit::Item(c.item);
        TestPCAModel damaged(0, g.pProject);
        if (c.bThrows)
            EXPECT_THROW(ReadPModel(damaged, r.Write()), NCError) << c.what;
        else
            EXPECT_FALSE(ReadPModel(damaged, r.Write())) << c.what;
    }
    TestPCAModel intact(0, g.pProject);
    EXPECT_TRUE(ReadPModel(intact, bytes));
    EXPECT_EQ(1, intact.GetComponents());
}

// A model made a hierarchical base model hands out the definition of its
// dataset: score columns, then X residual columns, one row per model
// observation with only the identifier series the source shows.
TEST(ProjectionModel, HierarchicalBaseModelDataset)
{
    NCDataMatrix<float> X(6, 3, 0.0f);
    for (int i = 1; i <= 6; ++i)
        for (int k = 1; k <= 3; ++k)
            X(i, k, static_cast<float>((i * 5 + k * 3) % 7) - 3.0f + 0.1f * static_cast<float>(i * k));
    auto p = std::make_shared<PSDataTestProject>();
    p->mX = X;
    p->mVarIDs = p->AddNumberedVariables(3);
    NCObservations& observations = p->GetObservations();
    observations.AddSecondaryID("Batch");
    observations.AddSecondaryID("Phase");
    observations.SetRawBatchID(2);
    observations.SetRawPhaseID(3);
    for (int i = 1; i <= 6; ++i)
        p->mObs.push_back(
            p->AddObservation({'o' + std::to_string(i), i <= 3 ? "B1" : "B2", 'P' + std::to_string(i % 2 + 1)}));
    p->AddModel(3, ModelTypeE::PCA_X).mstrDescription = "Reactor";
    TestPCAModel m(3, p);
    m.LoadWSData();
    m.NextComponent(nullptr, false, false);
    m.NextComponent(nullptr, false, false);
    const auto phaseOnly = std::make_shared<SeriesSource>(p, std::vector<int>{1, 3});

    EXPECT_EQ(nullptr, m.SetHierarchicalBaseModel(phaseOnly, 0));
    EXPECT_EQ(0, m.GetHierarchicalParts());
    // Parts without a source, or of a model the project holds no descriptor
    // for, break the caller's invariant: an internal error, the parts unchanged.
    EXPECT_THROW(m.SetHierarchicalBaseModel(nullptr, 1), NCInternalError);
    {
        TestPCAModel orphan(9, p);
        EXPECT_THROW(orphan.SetHierarchicalBaseModel(phaseOnly, 1), NCInternalError);
        EXPECT_EQ(0, orphan.GetHierarchicalParts());
    }
    EXPECT_EQ(0, m.GetHierarchicalParts());

    // Scores only.
    std::unique_ptr<DatasetComponents> scores(m.SetHierarchicalBaseModel(phaseOnly, 1));
    ASSERT_TRUE(scores);
    EXPECT_EQ(1, m.GetHierarchicalParts());
    EXPECT_EQ("$M3Hierarchical", scores->mstrName);
    const NCDataMatrix<float> T = m.GetT(), P = m.GetP(TriState::No);
    ASSERT_EQ(6, scores->mpDataMatrix->SizeRows());
    ASSERT_EQ(2, scores->mpDataMatrix->SizeColumns());
    ASSERT_EQ(2u, scores->mpVariableInfos->size());
    for (int a = 1; a <= 2; ++a) {
        const VariableInfo& v = *(*scores->mpVariableInfos)[static_cast<size_t>(a - 1)];
        EXPECT_EQ("$M3.t" + std::to_string(a) + "(Reactor)", v.GetUserID(1));
        EXPECT_EQ(VariableInfo::HIERARCHICAL_SCORE, v.GetVariableType());
        EXPECT_EQ(3, v.GetOriginModel());
        EXPECT_EQ(a, v.GetContext());
        for (int i = 1; i <= 6; ++i)
            EXPECT_EQ(T[a][i], (*scores->mpDataMatrix)[i][a]);
    }
    EXPECT_NE((*scores->mpVariableInfos)[0]->GetUniqueID(), (*scores->mpVariableInfos)[1]->GetUniqueID());
    // The observations keep the shown series 1 and 3; the phase series is
    // the new dataset's second, and there is no batch series.
    ASSERT_EQ(6u, scores->mpObservationInfos->size());
    for (int i = 1; i <= 6; ++i) {
        const ObservationInfo& o = *(*scores->mpObservationInfos)[static_cast<size_t>(i - 1)];
        EXPECT_EQ(p->mObs[i]->GetUniqueID(), o.GetUniqueID());
        EXPECT_EQ((std::vector<std::string>{'o' + std::to_string(i), 'P' + std::to_string(i % 2 + 1)}), o.GetUserIDs());
    }
    ASSERT_TRUE(scores->mpObservationLabels);
    ASSERT_EQ(2u, scores->mpObservationLabels->size());
    EXPECT_EQ("Phase", (*scores->mpObservationLabels)[1]);
    ASSERT_TRUE(scores->mpBatchImportSettings);
    EXPECT_EQ(2, scores->mpBatchImportSettings->miPhaseSeries);
    EXPECT_EQ(-1, scores->mpBatchImportSettings->miBatchSeries);

    // Scores and X residuals (X - T'P, in the model's units).
    const auto all = std::make_shared<SeriesSource>(p, std::vector<int>{1, 2, 3});
    std::unique_ptr<DatasetComponents> both(m.SetHierarchicalBaseModel(all, 3));
    ASSERT_EQ(5, both->mpDataMatrix->SizeColumns());
    for (int k = 1; k <= 3; ++k) {
        const VariableInfo& v = *(*both->mpVariableInfos)[static_cast<size_t>(k + 1)];
        EXPECT_EQ("$M3.XVarRes2(v" + std::to_string(k) + ")(Reactor)", v.GetUserID(1));
        EXPECT_EQ(VariableInfo::HIERARCHICAL_XRESIDUAL, v.GetVariableType());
        EXPECT_EQ(2, v.GetContext());
        for (int i = 1; i <= 6; ++i) {
            const double fitted = static_cast<double>(T[1][i]) * P[1][k] + static_cast<double>(T[2][i]) * P[2][k];
            EXPECT_NEAR(X[i][k] - fitted, (*both->mpDataMatrix)[i][k + 2], 1e-4) << i << " " << k;
        }
    }
    EXPECT_EQ(3u, (*both->mpObservationInfos)[0]->GetUserIDs().size());
    ASSERT_TRUE(both->mpBatchImportSettings);
    EXPECT_EQ(2, both->mpBatchImportSettings->miBatchSeries);
    EXPECT_EQ(3, both->mpBatchImportSettings->miPhaseSeries);

    // Residuals only; no batch or phase series shown: no batch settings.
    const auto plain = std::make_shared<SeriesSource>(p, std::vector<int>{1});
    std::unique_ptr<DatasetComponents> residuals(m.SetHierarchicalBaseModel(plain, 2));
    EXPECT_EQ(3, residuals->mpDataMatrix->SizeColumns());
    EXPECT_FALSE(residuals->mpBatchImportSettings);
    EXPECT_EQ(1u, (*residuals->mpObservationInfos)[5]->GetUserIDs().size());
    EXPECT_EQ(2, m.GetHierarchicalParts());
}
// A stored computed-component count must match the stored DModX table (one
// row per count and one for no component) and cover the components in use:
// otherwise later components would append their DModX rows where other
// counts read theirs. Such records are refused.
TEST(OnionModel, RecordsWhoseCountAndDModXTableDisagreeAreRefused)
{
    Gasoline g = FitGasoline(2);
    const std::string bytes = Bytes(*g.pModel);
    const NCDataMatrix<float> table = g.pModel->GetDModXTable();
    ASSERT_EQ(3, table.SizeRows());
    // The onion part's directory of two entries follows the projection part's.
    const StreamEdit::Record pmodel = StreamEdit::Split(bytes, StreamEdit::FindDirectory(bytes, 28));
    const std::size_t at = bytes.find(std::string("zA\x02\x00", 4) + StreamEdit::Raw(std::uint16_t{2}),
                                      static_cast<std::size_t>(pmodel.mnTailOrigin));
    ASSERT_NE(std::string::npos, at);
    const StreamEdit::Record r = StreamEdit::Split(bytes, at);
    ASSERT_EQ(StreamEdit::Raw(std::int32_t{2}), r.mItems.at(0).mstrBytes);
    ASSERT_EQ(bytes, r.WriteMovingTail());
    const auto rows = [&](int n) {
        NCDataMatrix<float> t(n, table.SizeColumns(), 0.0f);
        for (int i = 1; i <= std::min(n, table.SizeRows()); ++i)
            t.SetRow(i, table[i]);
        return StreamEdit::Bytes(t);
    };
    struct Case
    {
        const char* name;
        std::int32_t count;
        int tableRows;
        bool read;
    };
    const Case cases[] = {{"as stored", 2, 3, true},
                          {"one more computed component and its row", 3, 4, true},
                          {"a count beyond the table", 3, 3, false},
                          {"a table without the last row", 2, 2, false},
                          {"a table with a row too many", 2, 4, false},
                          {"fewer computed components than in use", 1, 2, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StreamEdit::Record e = r;
        e.mItems[0] = StreamEdit::Item(StreamEdit::Raw(c.count));
        e.mItems[1] = StreamEdit::Item(rows(c.tableRows));
        TestPCAModel back(0, g.pProject);
        std::istringstream is(e.WriteMovingTail(), std::ios::binary);
        is >> static_cast<UStreamBase&>(back);
        EXPECT_EQ(c.read, !is.fail());
        if (c.read) {
            EXPECT_EQ(c.count, back.GetComputedComponents());
            EXPECT_EQ(c.tableRows, back.GetDModXTable().SizeRows());
        }
    }
}
// Default observation groups of a model without observations are empty, and
// with no rounds every observation is in group 0, as with one round.
TEST(ProjectionModel, DefaultGroupsWithoutObservationsOrRounds)
{
    const NCDataMatrix<float> X = FiveByThree();
    auto pProject = PSDataTestProject::Make(X);
    TestPCAModel empty(1, pProject);
    ASSERT_EQ(0, empty.SizeObservations());
    NCIntegralVector<int, -99> none(1, 5);
    ASSERT_NO_THROW(none = empty.GetObservationCVGroupsVector());
    EXPECT_EQ(0, none.Size());

    TestPCAModel m(1, pProject);
    m.LoadWSData();
    NCModelOptions o = m.GetModelOptions();
    for (const int rounds : {0, 1}) {
        SCOPED_TRACE(rounds);
        o.miCVRounds = rounds;
        m.SetModelOptions(&o);
        ASSERT_EQ(rounds, m.GetModelOptions().miCVRounds);
        NCIntegralVector<int, -99> g;
        ASSERT_NO_THROW(g = m.GetObservationCVGroupsVector());
        ASSERT_EQ(5, g.Size());
        for (int i = 1; i <= 5; ++i)
            EXPECT_EQ(0, g[i]) << i;
    }
}
} // namespace kr_test_ProjectionModelTest
