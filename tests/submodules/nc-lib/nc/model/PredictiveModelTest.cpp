#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <sstream>

#include "ModelTestData.h"
#include "ProjectionTestModel.h"
#include "nc/dataset/DatasetComponents.h"
#include "nc/mat/pls.h"
#include "nc/model/PredictiveModel.h"
#include "nc/util/NCError.h"
#include "nc/workset/BlockPipe.h"
#include "nc/workset/PSPipe.h"
#include "nc/workset/ScaleSegment.h"
#include "nc/workset/TransformSegment.h"

namespace kr_test_PredictiveModelTest
{

using ModelTestData::Row;

namespace
{
constexpr float kMis = -99.0f;

// A PLS model on the NIPALS core for the tests of the Y side.
class TestPLSModel : public OnionModel, public PredictiveModel
{
    DV_USTREAMABLE_DECLARE(OnionModel, PredictiveModel)

public:
    TestPLSModel(int n, std::shared_ptr<ModelProject> p) : OnionModel(n, p, nullptr, true), PredictiveModel(p, *this) {}
    int GetComponents() const override { return ProjectionModel::GetComponents(); }
    int SizeYTerms() const override { return PredictiveModel::SizeYTerms(); }
    const ColumnTerms* GetYTerms() const override { return PredictiveModel::GetYTerms(); }
    NCDataMatrix<float> GetYVariables(bool u, bool b) const override { return PredictiveModel::GetYVariables(u, b); }
    void Clear() override
    {
        OnionModel::Clear();
        PredictiveModel::Clear();
        mXRes.clear();
        mYRes.clear();
    }
    void LoadData(const PSData& d) override
    {
        OnionModel::LoadData(d);
        PredictiveModel::LoadData(d);
        mXRes.assign(1, d.GetXBlock()->mMatrix);
        mYRes.assign(1, d.GetYBlock()->mMatrix);
        mpCore = std::make_unique<NCPLS>(&mXRes[0], &mYRes[0], 200);
    }
    bool NextComponent(NCProgress* pProgress, bool, bool) override
    {
        mpCore->NextComponent(pProgress);
        mpCore->CalculateResiduals();
        mXRes.push_back(*mpCore->mpXResiduals);
        mYRes.push_back(*mpCore->mpYResiduals);
        const int a = ++miComputedComponents;
        miNumComponents = a;
        mT = *mpCore->mpScores;
        mP = *mpCore->mpLoadings;
        mW = *mpCore->mpWeights;
        mC = *mpCore->mpYWeights;
        mU = *mpCore->mpYScores;
        PostComponent(a, mT, nullptr, nullptr, kMis, kMis, kMis, mpCore->miIterations);
        return true;
    }
    NCDataMatrix<float> GetRawXResiduals(int a) const override { return mXRes.at(static_cast<size_t>(a)); }
    int GetSignificance() override { return 0; }
    std::shared_ptr<NCPredictions> Predict(PSData*, const char*) const override { return nullptr; }

    float GetR2VY(int a, int y) const override { return (GetSSVarY(a - 1)[y] - GetSSVarY(a)[y]) / GetSSVarY(0)[y]; }
    float GetR2VYCum(int a, int y) const override { return 1.0f - GetSSVarY(a)[y] / GetSSVarY(0)[y]; }
    float GetSSY(int a) const override { return static_cast<float>(mYRes.at(static_cast<size_t>(a)).GetSS()); }
    NCDataVector<float> GetSSVarY(int a) const override
    {
        const NCDataMatrix<float>& E = mYRes.at(static_cast<size_t>(a));
        NCDataVector<float> s(E.SizeColumns());
        for (int k = 1; k <= E.SizeColumns(); ++k)
            s(k, static_cast<float>(E.GetColumnSS(k, 0)));
        return s;
    }
    NCDataMatrix<float> GetYResiduals(int a, bool, bool, TriState::State) const override
    {
        return mYRes.at(static_cast<size_t>(a));
    }
    NCDataMatrix<float> GetYPred(int a, TriState::State eU, TriState::State eB) const override
    {
        NCDataMatrix<float> Yhat = mYRes[0] - mYRes.at(static_cast<size_t>(a));
        PredictionModelCalculations::BackPipeVariables(Yhat, ProjectionModel::GetProject(), 1, GetModelNumber(),
                                                       PredictiveModel::GetYTerms(), eU == TriState::Yes,
                                                       eB == TriState::Yes);
        return Yhat;
    }
    int GetDModYDFDueToComp(int a) const override { return a; }
    NCDataMatrix<float> GetRawYResiduals(int a) const override { return mYRes.at(static_cast<size_t>(a)); }
    NCDataMatrix<float> GetRawCoefficients(int a) const override
    {
        return NCPLS::GetRegressionCoefficients(mP.GetRowSubMatrix(1, a), mW.GetRowSubMatrix(1, a),
                                                mC.GetRowSubMatrix(1, a));
    }
    NCDataMatrix<float> GetRawCVCoefficients(int, int) const override { return {}; }
    NCDataMatrix<float> GetRawCVPredictionErrors(int a) const override { return mYRes.at(static_cast<size_t>(a)); }
    NCDataMatrix<float> GetRawCVPredictions(int a) const override
    {
        return mYRes[0] - mYRes.at(static_cast<size_t>(a));
    }

    std::shared_ptr<PredictiveModel> GetModelCopy() const override
    {
        return std::make_shared<TestPLSModel>(GetModelNumber(), ProjectionModel::GetProject());
    }
    NCDataMatrix<float> ShuffleY(const int* pOrder) override
    {
        const NCDataMatrix<float> Y = mYRes[0];
        for (int i = 1; i <= Y.SizeRows(); ++i)
            mYRes[0].SetRow(i, Y[pOrder[i]]);
        mpCore = std::make_unique<NCPLS>(&mXRes[0], &mYRes[0], 200);
        return mYRes[0];
    }
    void FitModelCopy(PredictiveModel& rCopy, NCProgress& rProgress) const override
    {
        ++miRefits;
        auto& copy = dynamic_cast<TestPLSModel&>(rCopy);
        while (copy.ProjectionModel::GetComponents() < ProjectionModel::GetComponents())
            copy.NextComponent(&rProgress, false, false);
    }
    // The Y side is this object itself (a non-owning reference).
    std::shared_ptr<PredictiveModel> GetPredictiveModel() override
    {
        return std::shared_ptr<PredictiveModel>(std::shared_ptr<void>(), static_cast<PredictiveModel*>(this));
    }
    mutable int miRefits = 0;

private:
    std::vector<NCDataMatrix<float>> mXRes, mYRes;
    std::unique_ptr<NCPLS> mpCore;
};

// Linnerud scaled to unit variance with the scaling kept in the model's pipe.
class LinnerudProject : public PSDataTestProject
{
public:
    std::unique_ptr<PSData> GetPSData(int) const override
    {
        auto pX = std::make_unique<BlockData>(), pY = std::make_unique<BlockData>();
        pX->mMatrix = mX;
        pY->mMatrix = mY;
        pX->mbCentered = pY->mbCentered = true;
        pX->mColumnTerms = mXTerms;
        pY->mColumnTerms = mYTerms;
        ObservationInfoVector obs = mObs;
        auto self = std::static_pointer_cast<const DatasetProjectServices>(shared_from_this());
        return std::make_unique<PSData>(self, std::move(pX), std::move(pY), std::move(obs), nullptr);
    }
    NCDataMatrix<float> mY;
    ColumnTerms mXTerms, mYTerms;
};

struct Linnerud
{
    std::map<std::string, std::vector<Row>> ref;
    std::shared_ptr<LinnerudProject> pProject;
    std::shared_ptr<TestPLSModel> pModel;
};

// Scales the columns of M to unit variance about their means; the segment
// gets the same weights and offsets for the terms.
NCDataMatrix<float> ScaleColumns(const NCDataMatrix<float>& M, const ColumnTerms& terms, ScaleSegment& seg)
{
    NCDataMatrix<float> S = M;
    for (int k = 1; k <= M.SizeColumns(); ++k) {
        const float m = static_cast<float>(M.GetColumnMean(k));
        const float sd = static_cast<float>(M.GetColumnStdDev(k, -1.0f));
        for (int i = 1; i <= M.SizeRows(); ++i)
            S(i, k, (M[i][k] - m) / sd);
        seg.AddScale(std::make_unique<ColumnTerm>(terms[k]), 1.0f / sd, m);
    }
    return S;
}

// The linnerud model; with bLogY the responses are log-transformed (base 10)
// before they are scaled, and the pipe back-transforms them.
Linnerud FitLinnerud(bool bLogY = false)
{
    Linnerud l;
    l.ref = ModelTestData::ReadTagged("coefficients_linnerud.txt");
    auto p = std::make_shared<LinnerudProject>();
    const NCDataMatrix<float> X = ModelTestData::ToMatrix(l.ref["xmat"]), Y = ModelTestData::ToMatrix(l.ref["ymat"]);
    const auto ids = p->AddNumberedVariables(X.SizeColumns() + Y.SizeColumns());
    p->mObs = p->AddNumberedObservations(X.SizeRows());
    for (int k = 1; k <= X.SizeColumns() + Y.SizeColumns(); ++k)
        (k <= X.SizeColumns() ? p->mXTerms : p->mYTerms)
            .AppendTerm(ColumnTerm(NCUIntVector({ids[k]}), TermLagInfoVector(), nullptr));
    std::shared_ptr<const DatasetProjectServices> self = p;
    auto sx = std::make_unique<ScaleSegment>(self, ScaleSegment::SingleTermScaler);
    auto sy = std::make_unique<ScaleSegment>(self, ScaleSegment::SingleTermScaler);
    auto by = std::make_unique<BlockPipe>(*p);
    NCDataMatrix<float> Yt = Y;
    if (bLogY) {
        auto log = std::make_unique<TransformSegment>(self);
        for (int j = 1; j <= Y.SizeColumns(); ++j) {
            auto t = std::make_unique<TransformStruct>();
            t->meType = TransformE::Log;
            t->mfConstants[1] = 1.0f;
            t->mfConstants[2] = 0.0f;
            for (int i = 1; i <= Y.SizeRows(); ++i) {
                float y = Y[i][j];
                EXPECT_EQ(NCTransformError::NoError, t->TransformValue(&y));
                Yt(i, j, y);
            }
            log->AddTransform(std::move(t), p->mYTerms[j]);
        }
        by->AddPipeSegment(std::move(log));
    }
    p->mX = ScaleColumns(X, p->mXTerms, *sx);
    p->mY = ScaleColumns(Yt, p->mYTerms, *sy);
    auto bx = std::make_unique<BlockPipe>(*p);
    bx->AddPipeSegment(std::move(sx));
    by->AddPipeSegment(std::move(sy));
    p->mPipes[1] = PSPipe::Create(*p, std::move(bx), std::move(by), 1, 0, nullptr);
    p->AddModel(1);
    p->mVarIDs = ids;
    NCDataMatrix<float> values = X;
    values.ConcatColumns(Y);
    p->KeepModelData(1, std::move(values));
    l.pProject = p;
    l.pModel = std::make_shared<TestPLSModel>(1, p);
    l.pModel->LoadWSData();
    l.pModel->NextComponent(nullptr, false, false);
    l.pModel->NextComponent(nullptr, false, false);
    return l;
}

void ExpectRow(const Row& e, const NCDataVector<float>& v, double tol, const char* what)
{
    ASSERT_EQ(static_cast<int>(e.size()), v.Size()) << what;
    for (int i = 1; i <= v.Size(); ++i)
        EXPECT_NEAR(e[static_cast<size_t>(i - 1)], v[i], tol * std::max(1.0, std::fabs(e[static_cast<size_t>(i - 1)])))
            << what << " " << i;
}
} // namespace

DV_USTREAMABLE_DEFINE_DATA(TestPLSModel, 1, "TPLS");
bool TestPLSModel::UStreamableWrite(std::ostream&)
{
    return true;
}
bool TestPLSModel::UStreamableRead(std::istream& is)
{
    return UStreamableReadBases(is);
}

// Coefficients of every kind through the model's pipe, R2Y, RMSEE, MBEE and
// VIP of a two-component PLS of linnerud against scikit-learn and numpy.
TEST(PredictiveModel, LinnerudAgainstScikitLearn)
{
    Linnerud l = FitLinnerud();
    TestPLSModel& m = *l.pModel;
    const NCDataMatrix<float> B =
        m.GetRegressionCoefficients(2, PredictiveModel::CoeffUnscaled, TriState::No, TriState::No);
    ExpectRow(l.ref["intercept"][0], B[1], 1e-4, "intercept");
    for (size_t k = 0; k < l.ref["coef"].size(); ++k)
        ExpectRow(l.ref["coef"][k], B[static_cast<int>(k) + 2], 1e-4, "coef");
    const NCDataMatrix<float> Bc =
        m.GetRegressionCoefficients(2, PredictiveModel::CoeffCenterd, TriState::No, TriState::No);
    ExpectRow(l.ref["ymean"][0], Bc[1], 1e-4, "centred constant");
    const NCDataMatrix<float> Bs = m.GetRegressionCoefficients(2, PredictiveModel::CoeffCS, TriState::No, TriState::No);
    for (size_t k = 0; k < l.ref["Bs"].size(); ++k)
        ExpectRow(l.ref["Bs"][k], Bs[static_cast<int>(k) + 2], 1e-4, "CS");

    const Row& ssy = l.ref["ssy"][0];
    EXPECT_NEAR(1.0 - ssy[2] / ssy[0], m.GetR2YCum(2), 1e-4);
    EXPECT_NEAR((ssy[0] - ssy[1]) / ssy[0], m.GetR2Y(1), 1e-4);
    ExpectRow(l.ref["rmsee"][0], m.GetRMSEE(-1), 1e-4, "rmsee");
    ExpectRow(l.ref["mbee"][0], m.GetMBEE(2), 1e-3, "mbee");
    NCDataVector<float> ss(3);
    for (int a = 0; a <= 2; ++a)
        ss(a + 1, m.GetSSY(a));
    NCDataVector<float> vip = PredictiveModel::CalculateVIPSums(m.GetW(TriState::No), ss, 2, ss[1] - ss[3]);
    vip.Sqrt();
    ExpectRow(l.ref["vip"][0], vip, 1e-4, "vip");

    // Two components cannot span three responses: B'B is singular.
    try {
        m.GetRegressionCoefficientsRotated(2, PredictiveModel::CoeffCS, TriState::No);
        ADD_FAILURE() << "rotated";
    } catch (const NCError& e) {
        EXPECT_EQ("The coefficient matrix could not be inverted.\nRotated coefficients can not be calculated.",
                  e.Why(std::locale()));
    }
}

// The centred and scaled coefficients a model keeps: each component count
// has its own (asked in either order, two fits give the same bits), a change
// to a matrix handed out does not reach the kept one, and another kind or a
// refit with fewer components is not served from it.
// In data units the observed Y is the data's own values, read from the
// model's full data container; without the container it is refused. Other
// units (and a descriptor that does not allow the shortcut) go back through
// the pipe.
TEST(PredictiveModel, ObservedYInDataUnitsComesFromTheData)
{
    Linnerud l = FitLinnerud();
    TestPLSModel& m = *l.pModel;
    const NCDataMatrix<float> Y = ModelTestData::ToMatrix(l.ref["ymat"]);
    const NCDataMatrix<float> observed = m.GetYVariables(true, true);
    ASSERT_EQ(observed.SizeRows(), Y.SizeRows());
    ASSERT_EQ(observed.SizeColumns(), Y.SizeColumns());
    for (int i = 1; i <= Y.SizeRows(); ++i)
        for (int j = 1; j <= Y.SizeColumns(); ++j)
            EXPECT_EQ(observed[i][j], Y[i][j]) << i << ", " << j;
    const NCDataMatrix<float> direct = m.GetDSVariables();
    EXPECT_EQ(direct[3][2], Y[3][2]);

    // The scaled Y is the preprocessed block.
    const NCDataMatrix<float> scaled = m.GetYVariables(false, false);
    EXPECT_EQ(scaled[3][2], l.pProject->mY[3][2]);

    // A descriptor that does not allow the shortcut (a batch model's): the
    // pipe gives the same values within its rounding.
    l.pProject->mModelInfos[1]->mbIsBatchModel = true;
    const NCDataMatrix<float> piped = m.GetYVariables(true, true);
    for (int i = 1; i <= Y.SizeRows(); ++i)
        EXPECT_NEAR(piped[i][1], Y[i][1], 1e-4 * std::fabs(Y[i][1]));
    l.pProject->mModelInfos[1]->mbIsBatchModel = false;

    l.pProject->mFullDataContainers.clear();
    for (const bool bDirect : {true, false}) {
        try {
            bDirect ? m.GetDSVariables() : m.GetYVariables(true, true);
            ADD_FAILURE() << "no error without the data";
        } catch (const NCError& e) {
            EXPECT_EQ(e.Why(std::locale()), "Primary dataset could not be loaded.");
        }
    }
    EXPECT_EQ(m.GetYVariables(false, false)[3][2], scaled[3][2]);
}

TEST(PredictiveModel, KeptCentredScaledCoefficientsStayApartAndUnchanged)
{
    const auto same = [](const NCDataMatrix<float>& a, const NCDataMatrix<float>& b) {
        if (a.SizeRows() != b.SizeRows() || a.SizeColumns() != b.SizeColumns())
            return false;
        for (int i = 1; i <= a.SizeRows(); ++i)
            for (int j = 1; j <= a.SizeColumns(); ++j)
                if (std::bit_cast<uint32_t>(a[i][j]) != std::bit_cast<uint32_t>(b[i][j]))
                    return false;
        return true;
    };
    const auto cs = [](TestPLSModel& m, int a) {
        return m.GetRegressionCoefficients(a, PredictiveModel::CoeffCS, TriState::No, TriState::No);
    };
    Linnerud first = FitLinnerud(), second = FitLinnerud();
    const NCDataMatrix<float> one = cs(*first.pModel, 1), two = cs(*first.pModel, 2);
    EXPECT_FALSE(same(one, two));
    EXPECT_TRUE(same(two, cs(*second.pModel, 2)));
    EXPECT_TRUE(same(one, cs(*second.pModel, 1)));
    for (size_t k = 0; k < first.ref["Bs"].size(); ++k)
        ExpectRow(first.ref["Bs"][k], cs(*first.pModel, 2)[static_cast<int>(k) + 2], 1e-4, "kept CS");
    NCDataMatrix<float> changed = cs(*first.pModel, 2);
    changed(2, 1, 123.0f);
    changed.InsertRow(1, changed[3]);
    EXPECT_TRUE(same(two, cs(*first.pModel, 2)));
    // The centred form after the CS one is its own.
    const NCDataMatrix<float> centred =
        first.pModel->GetRegressionCoefficients(2, PredictiveModel::CoeffCenterd, TriState::No, TriState::No);
    ExpectRow(first.ref["ymean"][0], centred[1], 1e-4, "centred constant after CS");
    EXPECT_FALSE(same(centred, two));
    // Back to one component (the kept matrices dropped): the same bits as
    // before, formed anew.
    first.pModel->SetNumberOfComponents(1);
    EXPECT_TRUE(same(one, cs(*first.pModel, 1)));
}

TEST(PredictiveModel, WStarShrinksWithTheComponentsAndCachesStayApart)
{
    Linnerud l = FitLinnerud();
    TestPLSModel& m = *l.pModel;
    const NCDataMatrix<float> W2 = m.GetWStar(TriState::No);
    ASSERT_EQ(2, W2.SizeRows());
    m.SetNumberOfComponents(1);
    const NCDataMatrix<float> W1 = m.GetWStar(TriState::No);
    ASSERT_EQ(1, W1.SizeRows());
    EXPECT_EQ(W2[1][2], W1[1][2]);

    // Standard errors: the cache key holds the unit switches, so scaled and
    // unscaled requests never share a value.
    const NCDataVector<float> scaledL = m.GetSerrL(1, 1, TriState::No, TriState::No);
    const NCDataVector<float> scaledU = m.GetSerrU(1, 1, TriState::No, TriState::No);
    const NCDataVector<float> unscaledL = m.GetSerrL(1, 1, TriState::Yes, TriState::No);
    EXPECT_EQ(scaledL[3], scaledU[3]);
    EXPECT_GT(scaledL[3], 0.0f);
    EXPECT_LT(unscaledL[3], 0.0f); // the lower limit in data units lies below the fit
    EXPECT_EQ(scaledL[3], m.GetSerrL(1, 1, TriState::No, TriState::No)[3]);
}

TEST(PredictiveModel, StreamRoundTripByteExact)
{
    Linnerud l = FitLinnerud();
    std::ostringstream os(std::ios::binary);
    os << static_cast<const UStreamBase&>(static_cast<const OnionModel&>(*l.pModel));
    TestPLSModel back(0, l.pProject);
    std::istringstream is(os.str(), std::ios::binary);
    is >> static_cast<UStreamBase&>(static_cast<OnionModel&>(back));
    ASSERT_FALSE(is.fail());
    std::ostringstream os2(std::ios::binary);
    os2 << static_cast<const UStreamBase&>(static_cast<const OnionModel&>(back));
    EXPECT_EQ(os.str(), os2.str());
    EXPECT_EQ(l.pModel->GetW(TriState::No)[2][3], back.GetW(TriState::No)[2][3]);
}

TEST(PredictiveModel, YStatisticEdges)
{
    Linnerud l = FitLinnerud();
    TestPLSModel& m = *l.pModel;
    EXPECT_EQ(0.0f, m.GetR2YAdj(0));
    EXPECT_EQ(kMis, m.GetR2YAdj(3));
    EXPECT_EQ(kMis, m.GetYResidualVariance(3));
    float df = 0;
    m.GetYResidualVariance(2, &df);
    EXPECT_EQ(20.0f * 3 - 3 * (2 + 1), df);
    // PModY is a probability and does not follow the normalised switch.
    const NCDataVector<float> p = m.GetPModY(2);
    for (int i = 1; i <= p.Size(); ++i) {
        EXPECT_GE(p[i], 0.0f);
        EXPECT_LE(p[i], 1.0f);
    }
    EXPECT_EQ("Tcv is not available.", [&] {
        try {
            m.GetTcvExcluded();
        } catch (const NCError& e) {
            return e.Why(std::locale());
        }
        return std::string();
    }());
}

TEST(PredictiveModel, PermutationValidation)
{
    Linnerud l = FitLinnerud();
    TestPLSModel& m = *l.pModel;
    PredictiveModel::SetLockValidateModelRandomGenerator(true);
    NCDataMatrix<float> c1, r1, q1, c2, r2, q2;
    NCDataVector<float> ri1, qi1, ri2, qi2;
    const NCIntegralVector<unsigned int, 0u> all{104u, 105u, 106u};
    ASSERT_TRUE(m.ValidateModel(c1, r1, q1, ri1, qi1, 10, &all, true));
    ASSERT_TRUE(m.ValidateModel(c2, r2, q2, ri2, qi2, 10, &all, true));
    EXPECT_EQ(20, m.miRefits);
    ASSERT_EQ(3, c1.SizeRows());
    ASSERT_EQ(11, c1.SizeColumns());
    for (int j = 1; j <= 3; ++j) {
        for (int c = 1; c <= 11; ++c) {
            EXPECT_EQ(c1[j][c], c2[j][c]);
            EXPECT_EQ(r1[j][c], r2[j][c]);
        }
        EXPECT_EQ(ri1[j], ri2[j]);
        EXPECT_EQ(1.0f, c1[j][1]);
        EXPECT_NEAR(m.GetR2VYCum(2, j), r1[j][1], 1e-6);
        // Without cross-validation there is no Q2: missing, never read.
        EXPECT_EQ(kMis, q1[j][1]);
        EXPECT_EQ(kMis, qi1[j]);
        // The least-squares line through the model's point, at correlation 0.
        double sxy = 0, sxx = 0;
        for (int c = 2; c <= 11; ++c) {
            const double d = c1[j][c] - c1[j][1];
            sxy += d * (r1[j][c] - r1[j][1]);
            sxx += d * d;
        }
        EXPECT_NEAR(r1[j][1] - sxy / sxx * c1[j][1], ri1[j], 1e-4);
    }
    // Reused without refits for the same count; one Y variable selected.
    const NCIntegralVector<unsigned int, 0u> one{105u};
    ASSERT_TRUE(m.ValidateModel(c2, r2, q2, ri2, qi2, 10, &one, false));
    EXPECT_EQ(20, m.miRefits);
    ASSERT_EQ(1, c2.SizeRows());
    EXPECT_EQ(c1[2][5], c2[1][5]);
    ASSERT_EQ(1, ri2.Size());
    EXPECT_EQ(ri1[2], ri2[1]);
    // No permutation: one column, intercepts missing.
    ASSERT_TRUE(m.ValidateModel(c2, r2, q2, ri2, qi2, 0, &all, false));
    EXPECT_EQ(1, c2.SizeColumns());
    EXPECT_EQ(kMis, ri2[1]);
    PredictiveModel::SetLockValidateModelRandomGenerator(false);
}

// A model without cross-validation has no Q2, so its Q2 intercept stays
// missing also when refits that find no component put Q2 = 0 in the
// permutation columns; the R2 intercept is still the line through the
// model's point.
TEST(PredictiveModel, PermutationValidationWithoutRefittedComponents)
{
    class NoRefitModel : public TestPLSModel
    {
    public:
        using TestPLSModel::TestPLSModel;
        void FitModelCopy(PredictiveModel&, NCProgress&) const override { ++miRefits; }
    };
    const Linnerud l = FitLinnerud();
    NoRefitModel m(1, l.pProject);
    m.LoadWSData();
    m.NextComponent(nullptr, false, false);
    m.NextComponent(nullptr, false, false);
    ASSERT_EQ(2, m.GetComponents());
    PredictiveModel::SetLockValidateModelRandomGenerator(true);
    NCDataMatrix<float> c, r2, q2;
    NCDataVector<float> ri, qi;
    const NCIntegralVector<unsigned int, 0u> all{104u, 105u, 106u};
    const int P = 5;
    const bool ok = m.ValidateModel(c, r2, q2, ri, qi, P, &all, true);
    PredictiveModel::SetLockValidateModelRandomGenerator(false);
    ASSERT_TRUE(ok);
    EXPECT_EQ(P, m.miRefits);
    ASSERT_EQ(3, q2.SizeRows());
    ASSERT_EQ(P + 1, q2.SizeColumns());
    for (int j = 1; j <= 3; ++j) {
        SCOPED_TRACE(j);
        EXPECT_EQ(kMis, q2[j][1]);
        double sd = 0, sdd = 0;
        for (int col = 2; col <= P + 1; ++col) {
            EXPECT_EQ(0.0f, q2[j][col]) << col;
            EXPECT_EQ(0.0f, r2[j][col]) << col;
            ASSERT_NE(kMis, c[j][col]) << col;
            const double d = c[j][col] - c[j][1];
            sd += d;
            sdd += d * d;
        }
        ASSERT_GT(sdd, 0.0);
        ASSERT_NE(0.0, sd);
        EXPECT_EQ(kMis, qi[j]);
        EXPECT_NEAR(r2[j][1] - (sd * (0.0 - r2[j][1]) / sdd) * c[j][1], ri[j], 1e-4);
    }
}

// Unscaled residuals are the scaled ones times each column's deviation,
// without the offsets; a missing residual stays missing.
TEST(PredictiveModel, UnscaledResidualsKeepMissingCells)
{
    const Linnerud l = FitLinnerud();
    const NCDataMatrix<float> Y = ModelTestData::ToMatrix(l.ref.at("ymat"));
    const NCDataMatrix<float> scaled = l.pModel->GetRawYResiduals(2);
    ASSERT_EQ(Y.SizeColumns(), scaled.SizeColumns());
    const std::pair<int, int> missing[] = {{4, 2}, {11, 1}, {11, 3}};
    NCDataMatrix<float> E = scaled;
    for (const auto& [i, j] : missing)
        E(i, j, kMis);
    PredictionModelCalculations::BackPipeResiduals(E, l.pProject, 1, 1, &l.pProject->mYTerms, true, false);
    for (int j = 1; j <= Y.SizeColumns(); ++j) {
        const double sd = Y.GetColumnStdDev(j, -1.0f);
        ASSERT_GT(std::fabs(static_cast<double>(Y.GetColumnMean(j))), 1.0) << "the offsets must show";
        for (int i = 1; i <= Y.SizeRows(); ++i) {
            if (std::find(std::begin(missing), std::end(missing), std::pair{i, j}) != std::end(missing)) {
                EXPECT_EQ(kMis, E[i][j]) << i << "," << j;
                continue;
            }
            const double e = scaled[i][j] * sd;
            EXPECT_NEAR(e, E[i][j], 1e-4 * std::max(1.0, std::fabs(e))) << i << "," << j;
        }
    }
}

// A Y column without variation has no adjusted explained variation: it is
// missing, not 0/0, while the other columns keep theirs.
TEST(PredictiveModel, AdjustedR2OfAColumnWithoutVariationIsMissing)
{
    const Linnerud l = FitLinnerud();
    auto p = l.pProject;
    for (int i = 1; i <= p->mY.SizeRows(); ++i)
        p->mY(i, 3, 0.0f);
    TestPLSModel m(1, p);
    m.LoadWSData();
    m.NextComponent(nullptr, false, false);
    m.NextComponent(nullptr, false, false);
    ASSERT_EQ(2, m.GetComponents());
    const NCDataVector<float> s0 = m.GetS2VarY(0);
    ASSERT_EQ(0.0f, s0[3]);
    for (int a = 1; a <= 2; ++a) {
        SCOPED_TRACE(a);
        const NCDataVector<float> adj = m.GetR2VYAdj(a), cum = m.GetR2VYAdjCum(a);
        const NCDataVector<float> sa = m.GetS2VarY(a), sp = m.GetS2VarY(a - 1);
        ASSERT_EQ(3, adj.Size());
        ASSERT_EQ(3, cum.Size());
        EXPECT_EQ(kMis, adj[3]);
        EXPECT_EQ(kMis, cum[3]);
        for (int k = 1; k <= 2; ++k) {
            ASSERT_GT(s0[k], 0.0f);
            EXPECT_FLOAT_EQ(1.0f - sa[k] / s0[k], cum[k]) << k;
            EXPECT_FLOAT_EQ(a == 1 ? 1.0f - sa[k] / s0[k] : (sp[k] - sa[k]) / s0[k], adj[k]) << k;
        }
    }
}

// A top model's score of base model 3 is replaced by model 3's X terms
// weighted by its loadings; a base term also used directly is summed and
// sorts after the top model's own terms.
// A discriminant model's Y block holds only single class variables.
TEST(PredictiveModel, PLSDAYBlockHoldsOnlyClassVariables)
{
    Linnerud l = FitLinnerud();
    const TestPLSModel& m = *l.pModel;
    const ColumnTerms& y = *m.GetYTerms();
    ASSERT_EQ(3, y.Size());
    EXPECT_FALSE(m.IsPLSDA());
    auto classVariable = [&](int j) {
        auto* pVar = dynamic_cast<VariableInfo*>(l.pProject->GetVariables().GetInfo(y[j].GetMother(1)));
        ASSERT_NE(nullptr, pVar);
        pVar->SetVariableType(VariableInfo::PLSDA_CLASS_VARIABLE);
    };
    classVariable(1);
    classVariable(2);
    EXPECT_FALSE(m.IsPLSDA()) << "one Y variable is no class variable";
    classVariable(3);
    EXPECT_TRUE(m.IsPLSDA());
}

TEST(PredictiveModel, HierarchicalResolution)
{
    NCDataMatrix<float> X(6, 3, 0.0f);
    for (int i = 1; i <= 6; ++i)
        for (int k = 1; k <= 3; ++k)
            X(i, k, static_cast<float>((i * 5 + k * 3) % 7) - 3.0f);
    auto p = PSDataTestProject::Make(X); // variables 101..103
    auto base = std::make_shared<TestPCAModel>(3, p);
    base->LoadWSData();
    base->NextComponent(nullptr, false, false);
    p->mModels[3] = base;
    p->GetVariables().AddVariable(
        std::make_unique<QuantitativeVariableInfo>("t1", 200, "", 3, 1, VariableInfo::HIERARCHICAL_SCORE), nullptr);
    p->GetVariables().AddVariable(
        std::make_unique<QuantitativeVariableInfo>("z", 300, "", -1, -1, VariableInfo::REGULAR_VARIABLE), nullptr);
    ColumnTerms terms;
    for (unsigned int id : {300u, 101u, 200u})
        terms.AppendTerm(ColumnTerm(NCUIntVector({id}), TermLagInfoVector(), nullptr));
    NCDataMatrix<float> B(3, 1, 0.0f);
    B(1, 1, 1.5f), B(2, 1, 0.5f), B(3, 1, 2.0f);
    PredictiveModel::ResolveHierarchicalCoefficients(B, terms, p);
    const NCDataMatrix<float> P = base->GetP(TriState::No);
    ASSERT_EQ(4, terms.Size());
    EXPECT_EQ(300u, terms[1].GetMother(1)); // the top model's own term first
    EXPECT_EQ(101u, terms[2].GetMother(1)); // used directly and through the score
    EXPECT_EQ(102u, terms[3].GetMother(1));
    EXPECT_EQ(103u, terms[4].GetMother(1));
    EXPECT_EQ(1.5f, B[1][1]);
    EXPECT_FLOAT_EQ(0.5f + 2.0f * P[1][1], B[2][1]);
    EXPECT_FLOAT_EQ(2.0f * P[1][2], B[3][1]);
    EXPECT_FLOAT_EQ(2.0f * P[1][3], B[4][1]);

    // A score of a model the project does not have.
    p->mModels.erase(3);
    ColumnTerms t2;
    t2.AppendTerm(ColumnTerm(NCUIntVector({200u}), TermLagInfoVector(), nullptr));
    NCDataMatrix<float> B2(1, 1, 1.0f);
    EXPECT_THROW(PredictiveModel::ResolveHierarchicalCoefficients(B2, t2, p), NCInternalError);
}

// The dataset of a predictive base model also holds its fitted Y in data
// units ("YPred" columns), which agree with scikit-learn's predictions.
TEST(PredictiveModel, HierarchicalBaseModelFittedY)
{
    Linnerud l = FitLinnerud();
    TestPLSModel& m = *l.pModel;
    const auto source = std::make_shared<SeriesSource>(l.pProject, std::vector<int>{1});
    std::unique_ptr<DatasetComponents> scoresOnly(static_cast<ProjectionModel&>(m).SetHierarchicalBaseModel(source, 1));
    ASSERT_TRUE(scoresOnly);
    EXPECT_EQ(2, scoresOnly->mpDataMatrix->SizeColumns());

    std::unique_ptr<DatasetComponents> c(static_cast<ProjectionModel&>(m).SetHierarchicalBaseModel(source, 0x21));
    ASSERT_TRUE(c);
    const NCDataMatrix<float>& values = *c->mpDataMatrix;
    ASSERT_EQ(5, values.SizeColumns());
    ASSERT_EQ(5u, c->mpVariableInfos->size());
    const NCDataMatrix<float> X = ModelTestData::ToMatrix(l.ref["xmat"]);
    const Row& intercept = l.ref["intercept"][0];
    for (int j = 1; j <= 3; ++j) {
        const VariableInfo& v = *(*c->mpVariableInfos)[static_cast<size_t>(j + 1)];
        EXPECT_EQ("$M1.YPred(v" + std::to_string(3 + j) + ")", v.GetUserID(1));
        EXPECT_EQ(VariableInfo::HIERARCHICAL_PREDICTIVE, v.GetVariableType());
        EXPECT_EQ(1, v.GetOriginModel());
        EXPECT_EQ(2, v.GetContext());
        for (int i = 1; i <= X.SizeRows(); ++i) {
            double y = intercept[static_cast<size_t>(j - 1)];
            for (int k = 1; k <= X.SizeColumns(); ++k)
                y += X[i][k] * l.ref["coef"][static_cast<size_t>(k - 1)][static_cast<size_t>(j - 1)];
            EXPECT_NEAR(y, values[i][2 + j], 1e-3 * std::max(1.0, std::fabs(y))) << i << " " << j;
        }
    }

    // Without the part 0x20, or without components, nothing is added.
    DatasetComponents bundle;
    bundle.mpDataMatrix = std::make_unique<NCDataMatrix<float>>(X.SizeRows(), 0);
    bundle.mpVariableInfos = std::make_unique<DatasetComponents::VariableInfoList>();
    m.PredictiveModel::SetHierarchicalBaseModel(bundle, 0x1F);
    EXPECT_EQ(0, bundle.mpDataMatrix->SizeColumns());
    m.PredictiveModel::SetHierarchicalBaseModel(bundle, 0x20);
    EXPECT_EQ(3, bundle.mpDataMatrix->SizeColumns());
    EXPECT_EQ(3u, bundle.mpVariableInfos->size());
    TestPLSModel unfitted(1, l.pProject);
    unfitted.LoadWSData();
    DatasetComponents none;
    none.mpDataMatrix = std::make_unique<NCDataMatrix<float>>(X.SizeRows(), 0);
    none.mpVariableInfos = std::make_unique<DatasetComponents::VariableInfoList>();
    unfitted.PredictiveModel::SetHierarchicalBaseModel(none, 0x20);
    EXPECT_EQ(0, none.mpDataMatrix->SizeColumns());
}

// RMSEcv and MBEcv in data units divide by the number of present errors m
// (RMSEE by m - D - 1). The test model's cross-validation errors are its
// fitted residuals, so the reference is scikit-learn's prediction error.
TEST(PredictiveModel, CrossValidatedErrorsInDataUnits)
{
    Linnerud l = FitLinnerud();
    const TestPLSModel& m = *l.pModel;
    const NCDataMatrix<float> X = ModelTestData::ToMatrix(l.ref["xmat"]), Y = ModelTestData::ToMatrix(l.ref["ymat"]);
    const int n = X.SizeRows();
    const NCDataVector<float> rmsecv = m.GetRMSEcv(2), mbecv = m.GetMBEcv(2), rmsee = m.GetRMSEE(2);
    for (int j = 1; j <= 3; ++j) {
        double ss = 0, s = 0;
        for (int i = 1; i <= n; ++i) {
            double y = l.ref["intercept"][0][static_cast<size_t>(j - 1)];
            for (int k = 1; k <= X.SizeColumns(); ++k)
                y += X[i][k] * l.ref["coef"][static_cast<size_t>(k - 1)][static_cast<size_t>(j - 1)];
            ss += (Y[i][j] - y) * (Y[i][j] - y);
            s += y - Y[i][j];
        }
        EXPECT_NEAR(std::sqrt(ss / n), rmsecv[j], 1e-3 * std::sqrt(ss / n)) << j;
        EXPECT_NEAR(std::sqrt(ss / (n - 2 - 1)), rmsee[j], 1e-3 * std::sqrt(ss / n)) << j;
        EXPECT_NEAR(s / n, mbecv[j], 1e-3) << j;
    }
}

// Results kept scaled but back-transformed: the fit errors compare the
// fitted Y so asked for with the observed Y asked for in the same units,
// scaled and back-transformed (through the pipe, which takes the log of Y
// back), not unscaled (the data's own values).
TEST(PredictiveModel, FitErrorsKeptScaledButBackTransformed)
{
    Linnerud l = FitLinnerud(true);
    TestPLSModel& m = *l.pModel;
    NCModelOptions o = m.GetModelOptions();
    o.mbKeepScaled = true;
    o.mbBackTransform = true;
    m.SetModelOptions(&o);
    const NCDataMatrix<float> Yhat = m.GetYPred(2, TriState::No, TriState::Yes);
    const NCDataMatrix<float> Y = m.GetYVariables(false, true);
    const NCDataVector<float> rmsee = m.GetRMSEE(2), mbee = m.GetMBEE(2);
    ASSERT_EQ(Y.SizeColumns(), rmsee.Size());
    ASSERT_EQ(Y.SizeColumns(), mbee.Size());
    for (int k = 1; k <= Y.SizeColumns(); ++k) {
        double ss = 0, s = 0;
        int n = 0;
        for (int i = 1; i <= Y.SizeRows(); ++i) {
            ASSERT_NE(kMis, Y[i][k]);
            const float e = Y[i][k] - Yhat[i][k], d = Yhat[i][k] - Y[i][k];
            ss += static_cast<double>(e) * e;
            s += d;
            ++n;
        }
        const int df = n - 2 - 1;
        EXPECT_EQ(static_cast<float>(std::sqrt(ss / df)), rmsee[k]) << k;
        EXPECT_EQ(static_cast<float>(s / df), mbee[k]) << k;
    }
}

// Two levels: the top model uses a score of model 5, whose X holds a score
// of model 2; one call replaces both, model 2's terms entering with the
// model set {2} (or {2, 5} where model 5 also reached them). A base model
// whose X holds its own score is a cycle: an error, not an endless walk.
TEST(PredictiveModel, HierarchicalResolutionOverTwoLevelsAndCycles)
{
    NCDataMatrix<float> X(6, 3, 0.0f);
    for (int i = 1; i <= 6; ++i)
        for (int k = 1; k <= 3; ++k)
            X(i, k, static_cast<float>((i * 5 + k * 3) % 7) - 3.0f + 0.2f * static_cast<float>(k * i % 4));
    auto p = PSDataTestProject::Make(X); // variables 101..103
    auto base2 = std::make_shared<TestPCAModel>(2, p);
    base2->LoadWSData();
    base2->NextComponent(nullptr, false, false);
    p->mModels[2] = base2;
    auto addScoreTo = [](PSDataTestProject& project, unsigned int id, int model) {
        project.GetVariables().AddVariable(
            std::make_unique<QuantitativeVariableInfo>("t1", id, "", model, 1, VariableInfo::HIERARCHICAL_SCORE),
            nullptr);
    };
    auto addScore = [&](unsigned int id, int model) { addScoreTo(*p, id, model); };
    addScore(200, 2);
    addScore(500, 5);
    addScore(700, 7);

    // Model 5: X terms t1 of model 2 (200) and v2 (102).
    NCDataMatrix<float> X5(6, 2, 0.0f);
    for (int i = 1; i <= 6; ++i) {
        X5(i, 1, static_cast<float>(i) - 3.5f);
        X5(i, 2, static_cast<float>((i * 3) % 5) - 2.0f);
    }
    // A one-component base model n whose X terms are the given variables,
    // the first a score of model iScoreOf; registered in the top project.
    auto baseOver = [&](int n, unsigned int uScore, int iScoreOf) {
        auto q = PSDataTestProject::Make(X5);
        q->mVarIDs = NCIntegralVector<unsigned int, 0u>{uScore, 102u};
        addScoreTo(*q, uScore, iScoreOf);
        auto m = std::make_shared<TestPCAModel>(n, q);
        m->LoadWSData();
        m->NextComponent(nullptr, false, false);
        p->mModels[n] = m;
        return m;
    };
    const auto base5 = baseOver(5, 200, 2);

    ColumnTerms terms;
    for (unsigned int id : {101u, 500u})
        terms.AppendTerm(ColumnTerm(NCUIntVector({id}), TermLagInfoVector(), nullptr));
    NCDataMatrix<float> B(2, 1, 0.0f);
    B(1, 1, 1.0f), B(2, 1, 2.0f);
    PredictiveModel::ResolveHierarchicalCoefficients(B, terms, p);
    const NCDataMatrix<float> P2 = base2->GetP(TriState::No), P5 = base5->GetP(TriState::No);
    const double through5 = 2.0 * P5[1][1]; // the coefficient of model 2's score
    ASSERT_EQ(3, terms.Size());
    EXPECT_EQ(101u, terms[1].GetMother(1)); // {-1, 2}
    EXPECT_EQ(103u, terms[2].GetMother(1)); // {2}
    EXPECT_EQ(102u, terms[3].GetMother(1)); // {2, 5}
    EXPECT_NEAR(1.0 + through5 * P2[1][1], B[1][1], 1e-5);
    EXPECT_NEAR(through5 * P2[1][3], B[2][1], 1e-5);
    EXPECT_NEAR(2.0 * P5[1][2] + through5 * P2[1][2], B[3][1], 1e-5);

    // Model 7's X is its own score.
    baseOver(7, 700, 7);
    ColumnTerms cyclic;
    cyclic.AppendTerm(ColumnTerm(NCUIntVector({700u}), TermLagInfoVector(), nullptr));
    NCDataMatrix<float> B7(1, 1, 1.0f);
    EXPECT_THROW(PredictiveModel::ResolveHierarchicalCoefficients(B7, cyclic, p), NCError);

    // A chain of 70 base models, each over the score of the one before,
    // whose scores sort before the score that brings them in, so that every
    // level takes a pass of its own: as deep as the project's models go, it
    // is no cycle.
    const auto scoreOf = [](int m) { return 1000u + static_cast<unsigned int>(m); };
    addScore(scoreOf(2), 2);
    double through = 2.0; // the top model's coefficient of the score of model 170
    for (int m = 101; m <= 170; ++m) {
        const int below = m == 101 ? 2 : m - 1;
        addScore(scoreOf(m), m);
        through *= baseOver(m, scoreOf(below), below)->GetP(TriState::No)[1][1];
    }
    ColumnTerms chain;
    for (unsigned int id : {101u, scoreOf(170)})
        chain.AppendTerm(ColumnTerm(NCUIntVector({id}), TermLagInfoVector(), nullptr));
    NCDataMatrix<float> BChain(2, 1, 0.0f);
    BChain(1, 1, 1.0f), BChain(2, 1, 2.0f);
    ASSERT_NO_THROW(PredictiveModel::ResolveHierarchicalCoefficients(BChain, chain, p));
    ASSERT_EQ(3, chain.Size());
    EXPECT_EQ(101u, chain[1].GetMother(1)); // {-1, 2}
    EXPECT_EQ(103u, chain[2].GetMother(1)); // {2}
    EXPECT_EQ(102u, chain[3].GetMother(1)); // {2, 101, ..., 170}
    EXPECT_NEAR(through * P2[1][3], BChain[2][1], 1e-4 * std::fabs(through * P2[1][3]));
    // Two models over each other's scores at the end of the chain: a cycle.
    addScore(scoreOf(180), 180);
    addScore(scoreOf(181), 181);
    baseOver(180, scoreOf(181), 181);
    baseOver(181, scoreOf(180), 180);
    baseOver(101, scoreOf(180), 180);
    ColumnTerms cycle;
    cycle.AppendTerm(ColumnTerm(NCUIntVector({scoreOf(170)}), TermLagInfoVector(), nullptr));
    NCDataMatrix<float> BCycle(1, 1, 1.0f);
    EXPECT_THROW(PredictiveModel::ResolveHierarchicalCoefficients(BCycle, cycle, p), NCError);
}

// A score that a resolution brings in and that sorts after the score being
// replaced is replaced in the same pass: the top model uses scores of models
// 5 (300) and 7 (700), model 5's X is a score of model 2 (400), models 2 and
// 7 hold v1, v2 in opposite orders. Model 2's terms enter before model 7
// reaches them, so both end with the model set {2, 7} in model 2's order.
TEST(PredictiveModel, HierarchicalScoresBroughtInAreResolvedInTheSamePass)
{
    NCDataMatrix<float> X(6, 2, 0.0f);
    for (int i = 1; i <= 6; ++i) {
        X(i, 1, static_cast<float>((i * 5) % 7) - 3.0f);
        X(i, 2, static_cast<float>((i * 3) % 5) - 2.0f + 0.3f * static_cast<float>(i % 2));
    }
    auto p = PSDataTestProject::Make(X); // variables 101, 102
    auto addScoreTo = [](PSDataTestProject& project, unsigned int id, int model) {
        project.GetVariables().AddVariable(
            std::make_unique<QuantitativeVariableInfo>("t1", id, "", model, 1, VariableInfo::HIERARCHICAL_SCORE),
            nullptr);
    };
    addScoreTo(*p, 300, 5);
    addScoreTo(*p, 400, 2);
    addScoreTo(*p, 700, 7);
    // A one-component base model n over the columns of Xn, whose variables
    // are ids; uScore (when given) is a score of model iScoreOf.
    auto base = [&](int n, const NCDataMatrix<float>& Xn, NCIntegralVector<unsigned int, 0u> ids, unsigned int uScore,
                    int iScoreOf) {
        auto q = PSDataTestProject::Make(Xn);
        q->mVarIDs = std::move(ids);
        if (uScore)
            addScoreTo(*q, uScore, iScoreOf);
        auto m = std::make_shared<TestPCAModel>(n, q);
        m->LoadWSData();
        m->NextComponent(nullptr, false, false);
        p->mModels[n] = m;
        return m;
    };
    const auto base2 = base(2, X, {101u, 102u}, 0, 0);
    NCDataMatrix<float> X5(6, 1, 0.0f);
    for (int i = 1; i <= 6; ++i)
        X5(i, 1, static_cast<float>(i) - 3.5f);
    const auto base5 = base(5, X5, {400u}, 400u, 2);
    NCDataMatrix<float> X7(6, 2, 0.0f);
    for (int i = 1; i <= 6; ++i) {
        X7(i, 1, X[i][2]);
        X7(i, 2, X[i][1] + 0.5f * X[i][2]);
    }
    const auto base7 = base(7, X7, {102u, 101u}, 0, 0);

    ColumnTerms terms;
    for (unsigned int id : {300u, 700u})
        terms.AppendTerm(ColumnTerm(NCUIntVector({id}), TermLagInfoVector(), nullptr));
    NCDataMatrix<float> B(2, 1, 0.0f);
    B(1, 1, 1.0f), B(2, 1, 2.0f);
    PredictiveModel::ResolveHierarchicalCoefficients(B, terms, p);
    const NCDataMatrix<float> P2 = base2->GetP(TriState::No), P5 = base5->GetP(TriState::No),
                              P7 = base7->GetP(TriState::No);
    ASSERT_EQ(2, terms.Size());
    ASSERT_EQ(1, B.SizeColumns());
    EXPECT_EQ(101u, terms[1].GetMother(1));
    EXPECT_EQ(102u, terms[2].GetMother(1));
    const double through5 = 1.0 * P5[1][1];
    EXPECT_NEAR(through5 * P2[1][1] + 2.0 * P7[1][2], B[1][1], 1e-5);
    EXPECT_NEAR(through5 * P2[1][2] + 2.0 * P7[1][1], B[2][1], 1e-5);
}
} // namespace kr_test_PredictiveModelTest
