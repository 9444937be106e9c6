// NCO2PLSModel: the unfitted object, fits against R's pls and scikit-learn
// (tests/fixtures/model/o2pls), the "O2" stream, failed fits and copies,
// and the invariants of a multi-response O2PLS model.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <omp.h>

#include "O2PLSTestProject.h"
#include "ProjectionTestModel.h"
#include "StreamEdit.h"
#include "dvstream/GenericStreamTextKinds.h"
#include "nc/dataset/DatasetComponents.h"
#include "nc/dataset/VariableInfo.h"
#include "nc/model/ModelInfo.h"
#include "nc/dataset/Variables.h"
#include "nc/util/NCError.h"
#include "nc/util/ncprogr.h"
#include "nc/workset/BlockPipe.h"
#include "nc/workset/PSPipe.h"
#include "submodules/nc-lib/nc/mat/OplsTestUtil.h"

using ModelTestData::Row;

namespace
{

std::string Bytes(const NCO2PLSModel& m)
{
    return StreamEdit::Bytes(static_cast<const UStreamBase&>(m));
}

void ExpectClose(float actual, double expected, double scale, double rtol, const std::string& what)
{
    EXPECT_NEAR(actual, expected, rtol * std::max(std::fabs(expected), scale)) << what;
}

double MaxAbs(const Row& r)
{
    double m = 0;
    for (double v : r)
        m = std::max(m, std::fabs(v));
    return m;
}

// A fixed pseudo-random value in [-0.5, 0.5) for row i and stream k.
float Jitter(int i, int k)
{
    const double v = std::sin(12.9898 * i + 78.233 * k) * 43758.5453;
    return static_cast<float>(v - std::floor(v) - 0.5);
}

// The matrix with each column's mean subtracted.
NCDataMatrix<float> BlockCentred(NCDataMatrix<float> M)
{
    for (int j = 1; j <= M.SizeColumns(); ++j) {
        const float mean = static_cast<float>(M.GetColumnMean(j));
        for (int i = 1; i <= M.SizeRows(); ++i)
            M(i, j, M[i][j] - mean);
    }
    return M;
}

template <class F>
void ExpectThrowsText(F f, const std::string& text)
{
    try {
        f();
        ADD_FAILURE() << "no exception, expected: " << text;
    } catch (const NCError& e) {
        EXPECT_NE(e.Why(std::locale::classic()).find(text), std::string::npos) << e.Why(std::locale::classic());
    }
}

// A new model of the project with PCA on the residuals, fitted with the given
// counts.
std::shared_ptr<NCO2PLSModel> FittedWithResidualPCA(O2PLSTestProject& p, int A, int Ax, int Ay, int Px, int Py)
{
    auto m = p.NewModel();
    m->CalculatePCAOnResiduals(true);
    m->Fit(nullptr, A, Ax, Ay, Px, Py);
    return m;
}

// Each round's coefficients give, for that round's left-out rows of X, the
// model's cross-validated predictions.
void ExpectRoundCoefficientsPredictTheLeftOutRows(const NCO2PLSModel& m, const NCDataMatrix<float>& X)
{
    const NCDataMatrix<float> cv = m.GetRawCVPredictions(1);
    const NCIntegralVector<int, -99> groups = m.GetObservationCVGroupsVector();
    int checked = 0;
    for (int g = 1; g <= m.GetCVRounds(); ++g) {
        const NCDataMatrix<float> B = m.GetRawCVCoefficients(g, 1);
        ASSERT_EQ(B.SizeRows(), X.SizeColumns());
        for (int i = 1; i <= X.SizeRows(); ++i) {
            if (groups[i] != g - 1)
                continue;
            double y = 0;
            for (int k = 1; k <= X.SizeColumns(); ++k)
                y += static_cast<double>(X[i][k]) * B[k][1];
            EXPECT_NEAR(cv[i][1], y, 1e-4 * std::max(1.0, std::fabs(y))) << "round " << g << " row " << i;
            ++checked;
        }
    }
    EXPECT_EQ(checked, X.SizeRows()) << "every row is left out in one round";
}
} // namespace

TEST(O2PLSModel, CreateGivesAnUnfittedModelAndCopiesKeepTheirFlag)
{
    const auto s = O2PLSTestData::Read("linnerud.txt");
    auto p = O2PLSTestProject::Make(s.X, s.Y);
    auto m = NCO2PLSModel::Create(1, p, nullptr);
    EXPECT_EQ(m->GetComponents(), 0);
    EXPECT_EQ(m->GetXSideOrthogonalComponents(), 0);
    EXPECT_EQ(m->GetYSideOrthogonalComponents(), 0);
    EXPECT_EQ(m->GetToCVSet(1), nullptr);
    EXPECT_EQ(m->GetXData().SizeRows(), 0);
    EXPECT_FALSE(m->IsModelCopy());
    EXPECT_EQ(m->GetPredictiveModel().get(), static_cast<PredictiveModel*>(m.get()));

    auto pCopy = std::dynamic_pointer_cast<NCO2PLSModel>(m->GetModelCopy()->GetProjectionPart().shared_from_this());
    ASSERT_TRUE(pCopy);
    EXPECT_TRUE(pCopy->IsModelCopy());
    EXPECT_EQ(pCopy->GetModelNumber(), 1);
    pCopy->Clear();
    EXPECT_TRUE(pCopy->IsModelCopy());
    EXPECT_THROW(m->SetOldMembersToDerivedClass(*std::make_unique<ProjectionModel::OldMembers>()), NCInternalError);
}

TEST(O2PLSModel, DegreesOfFreedomCountOrthogonalComponents)
{
    const auto s = O2PLSTestData::Read("diabetes_opls.txt");
    auto p = O2PLSTestProject::Make(s.X, s.Y);
    auto m = p->NewModel();
    m->Fit(nullptr, 1, 2, 0, 0, 0);
    EXPECT_EQ(m->GetDFDueToComp(0), 0);
    EXPECT_EQ(m->GetDFDueToComp(1), 3);
    EXPECT_EQ(m->GetDFDueToPredictions(0), 0);
    EXPECT_EQ(m->GetDFDueToPredictions(1), 3);
    EXPECT_EQ(m->GetDModYDFDueToComp(0), 2);
}

// OPLS with k orthogonal components and one response predicts as PLS with
// k + 1 components.
TEST(O2PLSModel, OPLSPredictsAsPLSWithOneMoreComponent)
{
    for (const char* name : {"gasoline_opls.txt", "diabetes_opls.txt"}) {
        const auto s = O2PLSTestData::Read(name);
        for (int k = 0; k <= 2; ++k) {
            SCOPED_TRACE(std::string(name) + " k=" + std::to_string(k));
            auto p = O2PLSTestProject::Make(s.X, s.Y);
            auto m = p->NewModel();
            m->Fit(nullptr, 1, k, 0, 0, 0);
            ASSERT_EQ(m->GetComponents(), 1);
            ASSERT_EQ(m->GetXSideOrthogonalComponents(), k);
            const Row& pred = s.ref.at("pred" + std::to_string(k))[0];
            const Row& coef = s.ref.at("coef" + std::to_string(k))[0];
            const NCDataMatrix<float> Yhat = m->GetYPred(TriState::No, TriState::No);
            const NCDataMatrix<float> B = m->GetRawCoefficients(1);
            ASSERT_EQ(Yhat.SizeRows(), static_cast<int>(pred.size()));
            ASSERT_EQ(B.SizeRows(), static_cast<int>(coef.size()));
            const double ps = MaxAbs(pred), cs = MaxAbs(coef);
            for (size_t i = 0; i < pred.size(); ++i)
                ExpectClose(Yhat[static_cast<int>(i) + 1][1], pred[i], ps, 1e-4, "prediction " + std::to_string(i));
            for (size_t j = 0; j < coef.size(); ++j)
                ExpectClose(B[static_cast<int>(j) + 1][1], coef[j], cs, 1e-4, "coefficient " + std::to_string(j));
            // The orthogonal scores carry nothing of y.
            for (int j = 1; j <= k; ++j) {
                long double d = 0, tt = 0, yy = 0;
                for (int i = 1; i <= s.X.SizeRows(); ++i) {
                    d += static_cast<long double>(m->GetTo()[j][i]) * s.Y[i][1];
                    tt += static_cast<long double>(m->GetTo()[j][i]) * m->GetTo()[j][i];
                    yy += static_cast<long double>(s.Y[i][1]) * s.Y[i][1];
                }
                EXPECT_LT(std::fabs(static_cast<double>(d / std::sqrt(tt * yy))), 1e-4) << "orthogonal " << j;
            }
        }
    }
}

// With given counts the cross-validation refits PLS per fold on the
// centred data, observation i in group i mod 7.
TEST(O2PLSModel, CrossValidationAgreesWithPLSRefittedPerFold)
{
    const auto s = O2PLSTestData::Read("gasoline_opls.txt");
    for (int k = 0; k <= 2; ++k) {
        SCOPED_TRACE("k=" + std::to_string(k));
        auto p = O2PLSTestProject::Make(s.X, s.Y);
        auto m = p->NewModel();
        m->Fit(nullptr, 1, k, 0, 0, 0);
        const Row& cvpred = s.ref.at("cvpred" + std::to_string(k))[0];
        const double press = s.ref.at("press" + std::to_string(k))[0][0];
        const NCDataMatrix<float> P = m->GetRawCVPredictions(1);
        const double scale = MaxAbs(cvpred);
        for (size_t i = 0; i < cvpred.size(); ++i)
            ExpectClose(P[static_cast<int>(i) + 1][1], cvpred[i], scale, 1e-4, "cv prediction " + std::to_string(i));
        double ssy = 0;
        for (int i = 1; i <= s.Y.SizeRows(); ++i)
            ssy += static_cast<double>(s.Y[i][1]) * s.Y[i][1];
        ExpectClose(m->GetQ2Cum(1), 1.0 - press / ssy, 1.0, 1e-4, "Q2cum");
        // RMSEcv in the preprocessed space, from the prediction errors.
        const NCDataMatrix<float> E = m->GetRawCVPredictionErrors(1);
        const double rmsecv = std::sqrt(E.GetSS() / E.SizeRows());
        EXPECT_NEAR(rmsecv, std::sqrt(press / s.Y.SizeRows()), 1e-4 * rmsecv);
        // Observation 7 is left out in round 1, observation 1 in round 2.
        const NCIntegralVector<int, -99> groups = m->GetObservationCVGroupsVector();
        EXPECT_EQ(groups[7], 0);
        EXPECT_EQ(groups[1], 1);
    }
}

TEST(O2PLSModel, StreamWritesReadsAndWritesTheSameBytes)
{
    const auto s = O2PLSTestData::Read("linnerud.txt");
    auto p = O2PLSTestProject::Make(s.X, s.Y);
    auto m = p->NewModel();
    m->Fit(nullptr, 1, 1, 1, 0, 0);
    m->GetVIPTot(TriState::No); // adds memo entries that are stored too
    const std::string first = Bytes(*m);
    auto r = NCO2PLSModel::Create(1, p, nullptr);
    ASSERT_TRUE(StreamEdit::ReadBytes(first, static_cast<UStreamBase&>(*r)));
    EXPECT_EQ(Bytes(*r), first);
    EXPECT_EQ(r->GetComponents(), 1);
    EXPECT_EQ(r->GetXSideOrthogonalComponents(), 1);
    EXPECT_EQ(r->GetYSideOrthogonalComponents(), 1);

    const auto same = [](const NCDataVector<float>& a, const NCDataVector<float>& b) {
        ASSERT_EQ(a.Size(), b.Size());
        for (int i = 1; i <= a.Size(); ++i)
            EXPECT_EQ(a[i], b[i]);
    };
    same(m->GetDModX(1, TriState::No, TriState::Yes), r->GetDModX(1, TriState::No, TriState::Yes));
    same(m->GetPModX(1), r->GetPModX(1));
    same(m->GetT2(2), r->GetT2(2));
    same(m->GetVIPTot(TriState::No), r->GetVIPTot(TriState::No));
    // Repeated requests after the reopen come from the stored memos: writing
    // again adds nothing.
    r->GetR2Y(1);
    r->GetR2X(1);
    EXPECT_EQ(Bytes(*r), first);
}

TEST(O2PLSModel, StoredMemosAnswerInsteadOfRecomputing)
{
    const auto s = O2PLSTestData::Read("diabetes_opls.txt");
    auto p = O2PLSTestProject::Make(s.X, s.Y);
    auto m = p->NewModel();
    m->Fit(nullptr, 1, 1, 0, 0, 0);
    const std::string bytes = Bytes(*m);
    StreamEdit::Record rec = StreamEdit::Split(bytes, StreamEdit::FindDirectory(bytes, 44));
    std::map<NCO2PLSModel::Triple, float> ssx;
    {
        std::istringstream is(rec.mItems.at(18).mstrBytes, std::ios::binary);
        ASSERT_TRUE(ReadFromStream(ssx, is, false));
    }
    ssx[NCO2PLSModel::Triple(0, 0, 0)] = 12345.0f;
    std::ostringstream os(std::ios::binary);
    WriteToStream(ssx, os);
    rec.mItems[18] = StreamEdit::Item(os.str());
    auto r = NCO2PLSModel::Create(1, p, nullptr);
    ASSERT_TRUE(StreamEdit::ReadBytes(rec.Write(), static_cast<UStreamBase&>(*r)));
    EXPECT_EQ(r->GetSSX(0, 0, 0), 12345.0f);
}

TEST(O2PLSModel, StreamWithoutOptionalEntriesTakesTheirDefaults)
{
    const auto s = O2PLSTestData::Read("diabetes_opls.txt");
    auto p = O2PLSTestProject::Make(s.X, s.Y);
    auto m = p->NewModel();
    m->Fit(nullptr, 1, 2, 0, 0, 0);
    const std::string bytes = Bytes(*m);
    StreamEdit::Record rec = StreamEdit::Split(bytes, StreamEdit::FindDirectory(bytes, 44));
    ASSERT_EQ(rec.mItems.size(), 44u);
    for (std::uint16_t id = 36; id <= 44; ++id)
        rec.mItems.erase(id);
    NCModelOptions o = *p->mpOptions;
    o.mbSecondStageOrthogonal = false;
    auto r = NCO2PLSModel::Create(1, p, &o);
    ASSERT_TRUE(StreamEdit::ReadBytes(rec.Write(), static_cast<UStreamBase&>(*r)));
    EXPECT_EQ(r->GetNumXResidualPCAComponents(), 0);
    EXPECT_EQ(r->GetUCVSet(1), nullptr);
    ExpectThrowsText([&] { r->GetQ2CumProgression(); }, "Q2Cum progression is not available");
    ExpectThrowsText([&] { r->GetR2CumProgression(); }, "R2Cum progression is not available");
    EXPECT_EQ(r->GetCalculatePCAOnResiduals(), m->GetCalculatePCAOnResiduals());
    // Sums-of-squares progressions of the rounds are absent: VIPcv is all missing.
    const NCDataMatrix<float> vip = r->GetVIPTotCVSet(TriState::No);
    EXPECT_EQ(vip.SizeRows(), 7);
    EXPECT_EQ(vip.GetNumMisVal(), vip.SizeRows() * vip.SizeColumns());
}

TEST(O2PLSModel, NewerStoredVersionIsRefusedWithoutThrowing)
{
    const auto s = O2PLSTestData::Read("linnerud.txt");
    auto p = O2PLSTestProject::Make(s.X, s.Y);
    auto m = p->NewModel();
    m->Fit(nullptr, 1, 1, 0, 0, 0);
    const std::string bytes = Bytes(*m);
    StreamEdit::Record rec = StreamEdit::Split(bytes, StreamEdit::FindDirectory(bytes, 44));
    rec.SetVersion(2);
    auto r = NCO2PLSModel::Create(1, p, nullptr);
    bool bRead = true;
    EXPECT_NO_THROW(bRead = StreamEdit::ReadBytes(rec.Write(), static_cast<UStreamBase&>(*r)));
    EXPECT_FALSE(bRead);
}

TEST(O2PLSModel, DamagedCountsAreRefusedOnRead)
{
    const auto s = O2PLSTestData::Read("linnerud.txt");
    auto p = O2PLSTestProject::Make(s.X, s.Y);
    auto m = p->NewModel();
    m->Fit(nullptr, 1, 1, 0, 0, 0);
    const std::string bytes = Bytes(*m);
    struct Case
    {
        std::uint16_t id;
        std::string bytes;
    };
    // An orthogonal count beyond the stored scores, a PCA count beyond the
    // orthogonal count, an inner-relation set with a round too few.
    std::ostringstream bt(std::ios::binary);
    {
        auto set = std::make_unique<NCO2PLSModel::MatrixSet>();
        for (int g = 1; g < 7; ++g)
            set->push_back(std::make_shared<NCDataMatrix<float>>(1, 1, 0.5f));
        WriteToStream(set, bt);
    }
    for (const Case& c :
         {Case{15, StreamEdit::Raw(std::int32_t{5})}, Case{37, StreamEdit::Raw(std::int32_t{2})}, Case{33, bt.str()}}) {
        SCOPED_TRACE(c.id);
        StreamEdit::Record rec = StreamEdit::Split(bytes, StreamEdit::FindDirectory(bytes, 44));
        rec.mItems[c.id] = StreamEdit::Item(c.bytes);
        auto r = NCO2PLSModel::Create(1, p, nullptr);
        ExpectThrowsText([&] { StreamEdit::ReadBytes(rec.Write(), static_cast<UStreamBase&>(*r)); },
                         "The stored model 1 is damaged");
    }
}

// A fit that fails leaves a stored zero-component model, then the former
// counts come back.
TEST(O2PLSModel, FailedFitStoresZeroComponentsThenRefitsTheFormerCounts)
{
    const auto s = O2PLSTestData::Read("diabetes_opls.txt");
    auto p = O2PLSTestProject::Make(s.X, s.Y);
    NCModelOptions o = *p->mpOptions;
    o.miCVRounds = 1;
    o.mbCrossValidate = false;
    auto m = p->NewModel(&o);
    // Cross-validation off: "NA" verdicts and no sets.
    m->Fit(nullptr, 1, 1, 0, 0, 0);
    EXPECT_EQ(m->GetPredictiveSignificance()[1], 7);
    EXPECT_EQ(m->GetXOrthogonalSignificance()[1], 7);
    EXPECT_EQ(m->GetToCVSet(1), nullptr);
    EXPECT_EQ(m->GetCVRounds(), 0);
    ExpectThrowsText([&] { m->GetTocvExcluded(); }, "Tocv is not available.");
    const NCDataMatrix<float> Yhat = m->GetYPred(TriState::No, TriState::No);
    p->mComponentsChanged.clear();

    ExpectThrowsText([&] { m->AutoFit(nullptr); }, "at least 2 cross-validation rounds");
    // Zero-component model stored and notified, then the refit stored and notified.
    EXPECT_EQ(p->mComponentsChanged.size(), 2u);
    EXPECT_EQ(m->GetComponents(), 1);
    EXPECT_EQ(m->GetXSideOrthogonalComponents(), 1);
    const NCDataMatrix<float> Y2 = m->GetYPred(TriState::No, TriState::No);
    for (int i = 1; i <= Yhat.SizeRows(); ++i)
        EXPECT_EQ(Y2[i][1], Yhat[i][1]);
    auto r = NCO2PLSModel::Create(1, p, nullptr);
    ASSERT_TRUE(StreamEdit::ReadBytes(p->ModelBytes(), static_cast<UStreamBase&>(*r)));
    EXPECT_EQ(r->GetComponents(), 1);
}

// A fit the user cancels stores the former model again (refitted under a
// handle of its own) and passes the cancel on.
TEST(O2PLSModel, ACancelledFitBringsTheFormerModelBack)
{
    const auto s = O2PLSTestData::Read("linnerud.txt");
    auto p = O2PLSTestProject::Make(s.X, s.Y);
    auto m = p->NewModel();
    m->Fit(nullptr, 1, 1, 0, 0, 0);
    const NCDataMatrix<float> Yhat = m->GetYPred(TriState::No, TriState::No);
    p->mComponentsChanged.clear();

    // Only the caller's handle answers "stop"; handles made later do not.
    const auto previous = NCProgressFactory::SetFactory(&opls_test::MakeCancelled);
    NCProgress cancelled("", 0.0f, 1.0f, false, false, false, "");
    NCProgressFactory::SetFactory(previous);
    bool bCancelled = false;
    try {
        m->Fit(&cancelled, 1, 2, 0, 0, 0);
        ADD_FAILURE() << "the cancel was not passed on";
    } catch (const CancelException&) {
        bCancelled = true;
    }
    EXPECT_TRUE(bCancelled);
    EXPECT_EQ(m->GetComponents(), 1);
    EXPECT_EQ(m->GetXSideOrthogonalComponents(), 1);
    const NCDataMatrix<float> Y2 = m->GetYPred(TriState::No, TriState::No);
    ASSERT_EQ(Y2.SizeRows(), Yhat.SizeRows());
    for (int i = 1; i <= Yhat.SizeRows(); ++i)
        for (int k = 1; k <= Yhat.SizeColumns(); ++k)
            EXPECT_EQ(Y2[i][k], Yhat[i][k]) << i << "," << k;
    // Zero components stored and notified, then the former model.
    EXPECT_EQ(p->mComponentsChanged.size(), 2u);
    auto r = NCO2PLSModel::Create(1, p, nullptr);
    ASSERT_TRUE(StreamEdit::ReadBytes(p->ModelBytes(), static_cast<UStreamBase&>(*r)));
    EXPECT_EQ(r->GetComponents(), 1);
    EXPECT_EQ(r->GetXSideOrthogonalComponents(), 1);
}

// (R'R)^-1 R'Q: a rotation whose R'R cannot be inverted is refused rather
// than multiplied through as if it had been.
TEST(O2PLSModel, RotatedYLoadingsOfASingularRotationAreRefused)
{
    NCDataMatrix<float> Q(2, 2), R(2, 2);
    // R = [[2, 0], [1, 1]]: R'R = [[5, 1], [1, 1]], R'Q with Q = [[1, 2], [3, 4]] = [[5, 8], [3, 4]].
    R(1, 1, 2.0f), R(1, 2, 0.0f), R(2, 1, 1.0f), R(2, 2, 1.0f);
    Q(1, 1, 1.0f), Q(1, 2, 2.0f), Q(2, 1, 3.0f), Q(2, 2, 4.0f);
    // (R'R)^-1 = [[1, -1], [-1, 5]] / 4, so the rotation is [[2, 4], [10, 12]] / 4.
    const NCDataMatrix<float> q = NCO2PLSModel::CalculateQRotated(Q, R);
    ASSERT_EQ(q.SizeRows(), 2);
    ASSERT_EQ(q.SizeColumns(), 2);
    EXPECT_NEAR(q[1][1], 0.5f, 1e-6);
    EXPECT_NEAR(q[1][2], 1.0f, 1e-6);
    EXPECT_NEAR(q[2][1], 2.5f, 1e-6);
    EXPECT_NEAR(q[2][2], 3.0f, 1e-6);
    NCDataMatrix<float> ones(2, 2);
    for (int i = 1; i <= 2; ++i)
        for (int j = 1; j <= 2; ++j)
            ones(i, j, 1.0f);
    ExpectThrowsText([&] { NCO2PLSModel::CalculateQRotated(Q, ones); },
                     "The rotation matrix of the model could not be inverted.");
}

TEST(O2PLSModel, CopiesAreNeverStored)
{
    const auto s = O2PLSTestData::Read("linnerud.txt");
    auto p = O2PLSTestProject::Make(s.X, s.Y);
    auto m = p->NewModel();
    m->Fit(nullptr, 1, 1, 0, 0, 0);
    const std::string stored = p->ModelBytes();
    ASSERT_FALSE(stored.empty());
    p->mComponentsChanged.clear();
    auto pCopy = m->GetModelCopy();
    auto& copy = dynamic_cast<NCO2PLSModel&>(*pCopy);
    copy.SetZeroComponentModel();
    NCProgress progress("", 0.0f, 1.0f, false, false, false, "");
    m->FitModelCopy(copy, progress);
    EXPECT_EQ(copy.GetComponents(), 1);
    EXPECT_EQ(p->ModelBytes(), stored);
    EXPECT_TRUE(p->mComponentsChanged.empty());
}

TEST(O2PLSModel, CountsTheWorksetCannotHoldAreRefused)
{
    const auto s = O2PLSTestData::Read("linnerud.txt"); // 20 x 3, 3 responses
    auto p = O2PLSTestProject::Make(s.X, s.Y);
    auto m = p->NewModel();
    ExpectThrowsText([&] { m->Fit(nullptr, 2, 2, 0, 0, 0); },
                     "The workset does not have enough X-variables to fit 2+2+0 components.");
    ExpectThrowsText([&] { m->Fit(nullptr, 1, 0, 3, 0, 0); },
                     "The workset does not have enough Y-variables to fit 1+0+3 components.");
    // The X block is checked before the Y block: too few X terms is told
    // although the Y side also lacks observations for 1+20 components.
    ExpectThrowsText([&] { m->Fit(nullptr, 1, 3, 20, 0, 0); },
                     "The workset does not have enough X-variables to fit 1+3+20 components.");
    ExpectThrowsText([&] { m->Fit(nullptr, 1, 0, 20, 0, 0); },
                     "The workset does not have enough observations to fit 1+0+20 components.");
    // Counts with components by PCA on the residuals name all five.
    ExpectThrowsText([&] { m->Fit(nullptr, 2, 1, 0, 1, 0); },
                     "The workset does not have enough X-variables to fit 2+1+0+1+0 components.");
    EXPECT_EQ(m->GetComponents(), 0);
}

// X = T P' + To Po' + E; the squared predictive VIP sum to K; the two split
// residual kinds add up to X plus the full residual.
// The R2Y rule: a predictive component that explains less than 1 % of the
// Y sum of squares and more than 3 % of no Y column is "N4", whatever the
// cross-validation said. Y holds two noisy copies of the first latent
// variable, the second with a share w of the second latent variable: with
// w = 0 the second component explains only noise (N4); with w = 0.05 it
// explains little of Y but most of what component 1 left of the second
// column; with w = 1 much of Y.
TEST(O2PLSModel, APredictiveComponentThatExplainsAlmostNoYIsN4)
{
    const int N = 200;
    for (const float w : {0.0f, 0.05f, 1.0f}) {
        SCOPED_TRACE(w);
        NCDataMatrix<float> X(N, 3), Y(N, 2);
        for (int i = 1; i <= N; ++i) {
            const float t1 = std::sin(0.1f * static_cast<float>(i)), t2 = std::cos(0.37f * static_cast<float>(i));
            X(i, 1, t1 + 0.05f * Jitter(i, 1));
            X(i, 2, t2 + 0.05f * Jitter(i, 2));
            X(i, 3, t1 - t2 + 0.05f * Jitter(i, 3));
            Y(i, 1, t1 + 0.1f * Jitter(i, 4));
            Y(i, 2, t1 + w * t2 + 0.1f * Jitter(i, 5));
        }
        auto p = O2PLSTestProject::Make(BlockCentred(X), BlockCentred(Y));
        auto m = p->NewModel();
        m->Fit(nullptr, 2, 0, 0, 0, 0);
        ASSERT_EQ(m->GetComponents(), 2);
        const auto& verdicts = m->GetPredictiveSignificance();
        ASSERT_EQ(verdicts.Size(), 2);
        EXPECT_NE(verdicts[1], 5);
        EXPECT_EQ(verdicts[2] == 5, w == 0.0f) << verdicts[2];
        // The share of Y that component 2 explains, against the 1 % bound.
        const double share = (m->GetSSY(1, 0, 0) - m->GetSSY(2, 0, 0)) / m->GetSSY(0, 0, 0);
        EXPECT_EQ(share < 0.01, w < 1.0f) << share;
    }
}

// A two-column Y orients each predictive component from the first column
// towards the second: t and u correlate no less with the second column
// than with the first, whichever way the columns lie; the fitted Y is the
// same either way.
TEST(O2PLSModel, ATwoColumnYPointsEachPredictiveComponentTowardsTheSecondColumn)
{
    const int N = 60;
    auto dot = [](const NCDataMatrix<float>& Y, int c, const NCDataVector<float>& t) {
        double d = 0;
        for (int i = 1; i <= t.Size(); ++i)
            d += static_cast<double>(Y[i][c]) * t[i];
        return d;
    };
    for (const float sign : {1.0f, -1.0f}) {
        SCOPED_TRACE(sign);
        NCDataMatrix<float> X(N, 3), Y(N, 2);
        for (int i = 1; i <= N; ++i) {
            const float t1 = std::sin(0.2f * static_cast<float>(i));
            X(i, 1, t1 + 0.1f * Jitter(i, 1));
            X(i, 2, -t1 + 0.1f * Jitter(i, 2));
            X(i, 3, 0.5f * t1 + 0.1f * Jitter(i, 3));
            Y(i, 1, sign * t1 + 0.1f * Jitter(i, 4));
            Y(i, 2, -sign * t1 + 0.1f * Jitter(i, 5));
        }
        const NCDataMatrix<float> Xc = BlockCentred(X), Yc = BlockCentred(Y);
        auto p = O2PLSTestProject::Make(Xc, Yc);
        NCModelOptions options = *p->mpOptions;
        options.mbCrossValidate = false;
        auto m = p->NewModel(&options);
        m->Fit(nullptr, 1, 0, 0, 0, 0);
        ASSERT_EQ(m->GetComponents(), 1);
        const NCDataVector<float> t = m->GetT()[1], u = m->GetU()[1];
        EXPECT_LE(dot(Yc, 1, t), dot(Yc, 2, t));
        EXPECT_LE(dot(Yc, 1, u), dot(Yc, 2, u));
        // Flipping t with p leaves the fitted X and Y as they were.
        const NCDataMatrix<float> Yhat = m->GetYPred(1, TriState::No, TriState::No);
        double ssr = 0, ssy = 0;
        for (int i = 1; i <= N; ++i)
            for (int c = 1; c <= 2; ++c) {
                ssr += std::pow(static_cast<double>(Yc[i][c]) - Yhat[i][c], 2);
                ssy += std::pow(static_cast<double>(Yc[i][c]), 2);
            }
        EXPECT_LT(ssr, 0.05 * ssy);
    }
}

TEST(O2PLSModel, MultiResponseO2PLSKeepsItsInvariants)
{
    const auto s = O2PLSTestData::Read("linnerud.txt");
    auto p = O2PLSTestProject::Make(s.X, s.Y);
    auto m = p->NewModel();
    m->Fit(nullptr, 1, 1, 1, 0, 0);
    ASSERT_EQ(m->GetYSideOrthogonalComponents(), 1);
    const NCDataMatrix<float> Xhat = m->GetXPred(TriState::No, TriState::No, TriState::No);
    const NCDataMatrix<float> E = m->GetRawXResiduals(1);
    const NCDataMatrix<float> Eo = m->GetXResiduals(1, 0, 0, false, false, TriState::No, TriState::No);
    const NCDataMatrix<float> Er = m->GetXResiduals(0, 1, 0, false, false, TriState::No, TriState::No);
    for (int i = 1; i <= s.X.SizeRows(); ++i)
        for (int k = 1; k <= s.X.SizeColumns(); ++k) {
            EXPECT_NEAR(Xhat[i][k] + E[i][k], s.X[i][k], 1e-5);
            EXPECT_NEAR(Eo[i][k] + Er[i][k], s.X[i][k] + E[i][k], 1e-5);
        }
    const NCDataVector<float> vip = m->GetVIPPred(TriState::No);
    double sum = 0;
    for (int k = 1; k <= vip.Size(); ++k)
        sum += static_cast<double>(vip[k]) * vip[k];
    EXPECT_NEAR(sum, s.X.SizeColumns(), 1e-4);
    const NCDataVector<float> vipTot = m->GetVIPTot(TriState::No);
    sum = 0;
    for (int k = 1; k <= vipTot.Size(); ++k)
        sum += static_cast<double>(vipTot[k]) * vipTot[k];
    EXPECT_NEAR(sum, s.X.SizeColumns(), 1e-4);
    // R2Y of the components add up as the Y sums of squares say.
    EXPECT_NEAR(m->GetR2Y(1), (m->GetSSY(0, 1, 0) - m->GetSSY(1, 1, 0)) / m->GetSSY(0, 0, 0), 1e-6);
    ExpectThrowsText([&] { m->GetRawYResiduals(0, 0, 2); }, "Component index out of range");
    ExpectThrowsText([&] { m->GetDModX(2, TriState::No, TriState::No); }, "DModX for OPLS models");
    ExpectThrowsText([&] { m->GetRawCoefficients(2); }, "only calculate coefficients for the full model");
    ExpectThrowsText([&] { m->GetQ2CumProgression(); }, "Q2(cum) progression is only available");
}

// The descriptor keeps the model's orthogonal counts, its sums of squares
// and the eigenvalues and verdicts of its orthogonal components.
TEST(O2PLSModel, DescriptorKeepsTheOrthogonalComponentsPerComponentVectors)
{
    const auto s = O2PLSTestData::Read("linnerud.txt");
    auto p = O2PLSTestProject::Make(s.X, s.Y);
    p->mPipes[1] = PSPipe::Create(*p, std::make_unique<BlockPipe>(*p), std::make_unique<BlockPipe>(*p), 1, 0, nullptr);
    auto m = p->NewModel();
    m->Fit(nullptr, 1, 1, 1, 0, 0);
    ModelInfo info = *p->mModelInfos[1];
    info.UpdateModelInfo(m);
    EXPECT_EQ(info.SizeXSideOrthogonalComponents(), m->GetXSideOrthogonalComponents());
    EXPECT_EQ(info.SizeYSideOrthogonalComponents(), 1);
    const auto bytes = [](const auto& v) { return StreamEdit::Bytes(v); };
    EXPECT_EQ(bytes(info.mSSXPredictive), bytes(m->GetSSXPredictiveOnly()));
    EXPECT_EQ(bytes(info.mYPredEigenValues), bytes(m->GetYPredEigenValues()));
    ASSERT_EQ(info.mO2PLSFloats1.Size(), m->GetXSideOrthogonalComponents());
    ASSERT_EQ(info.mO2PLSFloats2.Size(), 1);
    EXPECT_EQ(bytes(info.mO2PLSFloats1), bytes(m->GetXOrthogonalEigenValues()));
    EXPECT_EQ(bytes(info.mO2PLSFloats2), bytes(m->GetYOrthogonalEigenValues()));
    EXPECT_EQ(bytes(info.mO2PLSInts1), bytes(m->GetXOrthogonalSignificance()));
    EXPECT_EQ(bytes(info.mO2PLSInts2), bytes(m->GetYOrthogonalSignificance()));
    EXPECT_GT(info.mO2PLSInts2.Size(), 0);
}

// The automatic fit takes its numbers of components from the
// cross-validation, which restarts with the number of predictive components
// it chose where the Q2 of Y peaks before the estimator's number: three
// found, the second still gaining in enough Y columns (two kept); two found,
// Q2 falling after the first (one kept).
TEST(O2PLSModel, AutomaticFitTakesThePredictiveCountTheCrossValidationChose)
{
    NCDataMatrix<float> X2, Y2;
    opls_test::SplitColumns(opls_test::PseudoRandom(24, 22, 1), 20, X2, Y2);
    struct Case
    {
        NCDataMatrix<float> X, Y;
        int A;
    };
    const Case cases[] = {{opls_test::PseudoRandom(24, 11, 1), opls_test::PseudoRandom(24, 4, 3), 2}, {X2, Y2, 1}};
    for (const Case& c : cases) {
        auto p = O2PLSTestProject::Make(c.X, c.Y);
        auto m = p->NewModel();
        m->AutoFit(nullptr);
        EXPECT_EQ(m->GetComponents(), c.A);
        EXPECT_EQ(m->GetPredictiveSignificance().size(), c.A);
    }
}

TEST(O2PLSModel, FitIsBitIdenticalForOneAndAllThreads)
{
    const auto s = O2PLSTestData::Read("gasoline_opls.txt");
    const int before = omp_get_max_threads();
    std::string bytes[2];
    for (int t = 0; t < 2; ++t) {
        omp_set_num_threads(t == 0 ? 1 : std::max(2, omp_get_num_procs()));
        auto p = O2PLSTestProject::Make(s.X, s.Y);
        auto m = p->NewModel();
        m->AutoFit(nullptr);
        bytes[t] = Bytes(*m);
    }
    omp_set_num_threads(before);
    EXPECT_EQ(bytes[0], bytes[1]);
}

// PCA on the X residuals of an OPLS model without orthogonal components
// finds the leading right singular vectors of X less the PLS part; the
// coefficients ignore those components.
TEST(O2PLSModel, ResidualPCALoadingsAgreeWithTheSVDOfTheResiduals)
{
    const auto s = O2PLSTestData::Read("diabetes_opls.txt");
    auto p = O2PLSTestProject::Make(s.X, s.Y);
    auto m = p->NewModel();
    EXPECT_FALSE(m->GetCalculatePCAOnResiduals());
    m->Fit(nullptr, 1, 0, 0, 2, 0);
    EXPECT_TRUE(m->GetCalculatePCAOnResiduals());
    ASSERT_EQ(m->GetNumXResidualPCAComponents(), 2);
    ASSERT_EQ(m->GetXSideOrthogonalComponents(), 2);
    const NCDataMatrix<float> Po = m->GetPo(TriState::No);
    for (int j = 1; j <= 2; ++j) {
        const Row& v = s.ref.at("respca" + std::to_string(j))[0];
        long double dot = 0;
        for (size_t k = 0; k < v.size(); ++k)
            dot += Po[j][static_cast<int>(k) + 1] * v[k];
        const double sign = dot < 0 ? -1.0 : 1.0;
        for (size_t k = 0; k < v.size(); ++k)
            EXPECT_NEAR(Po[j][static_cast<int>(k) + 1], sign * v[k], 1e-4) << "component " << j << " term " << k;
    }
    const Row& coef = s.ref.at("coef0")[0];
    const NCDataMatrix<float> B = m->GetRawCoefficients(1);
    for (size_t j = 0; j < coef.size(); ++j)
        ExpectClose(B[static_cast<int>(j) + 1][1], coef[j], MaxAbs(coef), 1e-4, "coefficient " + std::to_string(j));
    EXPECT_EQ(m->GetDFDueToComp(1), 3);
    EXPECT_EQ(m->GetDFDueToPredictions(1), 1);
    EXPECT_EQ(m->GetT2(3).Size(), s.X.SizeRows());
    // Stored and read back with its counts.
    const std::string bytes = Bytes(*m);
    auto r = NCO2PLSModel::Create(1, p, nullptr);
    ASSERT_TRUE(StreamEdit::ReadBytes(bytes, static_cast<UStreamBase&>(*r)));
    EXPECT_EQ(r->GetNumXResidualPCAComponents(), 2);
    EXPECT_TRUE(r->GetCalculatePCAOnResiduals());
    EXPECT_EQ(Bytes(*r), bytes);
}

// An automatic O2PLS fit with PCA on the residuals of both sides of a block
// narrower than the rounds (the component is then cross-validated by rows).
TEST(O2PLSModel, AutomaticO2PLSFitWithResidualPCAOnBothSides)
{
    const auto s = O2PLSTestData::Read("linnerud.txt");
    auto p = O2PLSTestProject::Make(s.X, s.Y);
    auto m = FittedWithResidualPCA(*p, 1, 0, 0, 1, 1);
    EXPECT_EQ(m->GetNumXResidualPCAComponents(), 1);
    EXPECT_EQ(m->GetNumYResidualPCAComponents(), 1);
    EXPECT_EQ(m->GetYSideOrthogonalComponents(), 1);
    ASSERT_NE(m->GetUoCVSet(1), nullptr);
    EXPECT_EQ(m->GetUoCVSet(1)->SizeRows(), 7);
    const std::string bytes = Bytes(*m);
    auto r = NCO2PLSModel::Create(1, p, nullptr);
    ASSERT_TRUE(StreamEdit::ReadBytes(bytes, static_cast<UStreamBase&>(*r)));
    EXPECT_EQ(Bytes(*r), bytes);
    auto a = p->NewModel();
    a->CalculatePCAOnResiduals(true);
    EXPECT_NO_THROW(a->AutoFit(nullptr));
    EXPECT_GE(a->GetComponents(), 0);
}

// The progressions exist for one predictive and no Y-orthogonal component;
// the cross-validated results follow the stored rounds.
TEST(O2PLSModel, ProgressionsAndCrossValidatedResults)
{
    const auto s = O2PLSTestData::Read("gasoline_opls.txt");
    auto p = O2PLSTestProject::Make(s.X, s.Y);
    auto m = p->NewModel();
    m->Fit(nullptr, 1, 2, 0, 0, 0);
    EXPECT_EQ(m->GetR2CumProgression().Size(), 3);
    EXPECT_GT(m->GetQ2CumProgression().Size(), 0);
    const NCDataMatrix<float> rmsecv = m->GetRMSEcvProgression();
    EXPECT_EQ(rmsecv.SizeColumns(), 1);
    // R2Y(1) over the fitted values.
    const NCDataMatrix<float> Yhat = m->GetYPred(1, TriState::No, TriState::No);
    double ssr = 0, ssy = 0;
    for (int i = 1; i <= s.Y.SizeRows(); ++i) {
        ssr += std::pow(static_cast<double>(s.Y[i][1]) - Yhat[i][1], 2);
        ssy += std::pow(static_cast<double>(s.Y[i][1]), 2);
    }
    EXPECT_NEAR(m->GetR2VYCum(1, 1), 1.0 - ssr / ssy, 1e-4);
    ExpectThrowsText([&] { m->GetYPred(0, TriState::No, TriState::No); }, "only calculate predictions after");
    ExpectThrowsText([&] { m->GetRawCVCoefficients(1, 2); }, "only calculate coefficients for the full model");
    ExpectThrowsText([&] { m->GetRawCVPredictions(0); }, "cross validated prediction errors for the full model");
    // Each round's coefficients predict that round's left-out rows.
    ASSERT_EQ(m->GetCVRounds(), 7);
    ExpectRoundCoefficientsPredictTheLeftOutRows(*m, s.X);
    // Left-out scores, their rotated Y side and jack-knife deviations.
    EXPECT_EQ(m->GetTocvExcluded().SizeRows(), 2);
    EXPECT_EQ(m->GetUcvExcluded().SizeRows(), 1);
    EXPECT_EQ(m->GetUocvExcluded().SizeRows(), 0);
    EXPECT_EQ(m->GetUcvRotatedExcluded().GetNumMisVal(), 0);
    EXPECT_EQ(m->GetToCVStdDev(1).Size(), s.X.SizeRows());
    EXPECT_EQ(m->GetToCVStdDev(3).Size(), 0);
    EXPECT_EQ(m->GetToCVSet(3), nullptr);
    ASSERT_NE(m->GetQRotatedCVSet(1), nullptr);
    EXPECT_EQ(m->GetQRotatedCVSet(1)->SizeRows(), 7);
    EXPECT_EQ(m->GetCVPredictionErrorStdDev().SizeColumns(), 1);
    const NCDataMatrix<float> wcv = m->GetWStarCVSet(1, TriState::No);
    EXPECT_EQ(wcv.SizeRows(), 7);
    EXPECT_EQ(wcv.SizeColumns(), s.X.SizeColumns());
    const NCDataMatrix<float> vipcv = m->GetVIPCVSet(1, TriState::No);
    EXPECT_EQ(vipcv.SizeRows(), 7);
    EXPECT_EQ(vipcv.GetNumMisVal(), 0);
    // Correlation-scaled scores: orthogonal first for To, predictive for T.
    const std::list<int> comps{1, 1};
    const std::vector<bool> toFirst{false, true}, tFirst{true, false};
    EXPECT_EQ(m->GetToCorr(&comps, &toFirst).SizeRows(), 2);
    EXPECT_THROW(m->GetTCorr(&comps, &toFirst), NCInternalError);
    EXPECT_THROW(m->GetToCorr(&comps, &tFirst), NCInternalError);
    const std::list<int> beyond{3};
    const std::vector<bool> orth{false};
    EXPECT_THROW(m->GetToTCorr(&beyond, &orth), NCInternalError);
}

// A model with a component of PCA on the X residuals: the coefficients of each
// round, which leave that late component out, predict the round's left-out rows.
TEST(O2PLSModel, CrossValidatedCoefficientsOfAModelWithResidualPCAPredictTheirRounds)
{
    const auto s = O2PLSTestData::Read("gasoline_opls.txt");
    auto p = O2PLSTestProject::Make(s.X, s.Y);
    auto m = FittedWithResidualPCA(*p, 1, 1, 0, 1, 0);
    ASSERT_EQ(m->GetNumXResidualPCAComponents(), 1);
    ASSERT_EQ(m->GetXSideOrthogonalComponents(), 2);
    ExpectRoundCoefficientsPredictTheLeftOutRows(*m, s.X);
}

TEST(O2PLSModel, ZeroPredictiveComponentsStoreAZeroComponentModel)
{
    const auto s = O2PLSTestData::Read("diabetes_opls.txt");
    auto p = O2PLSTestProject::Make(s.X, s.Y);
    auto m = p->NewModel();
    m->Fit(nullptr, 1, 1, 0, 0, 0);
    p->mComponentsChanged.clear();
    m->Fit(nullptr, 0, 3, 0, 0, 0);
    EXPECT_EQ(m->GetComponents(), 0);
    EXPECT_EQ(m->GetXSideOrthogonalComponents(), 0);
    EXPECT_FALSE(p->mComponentsChanged.empty());
    auto r = NCO2PLSModel::Create(1, p, nullptr);
    ASSERT_TRUE(StreamEdit::ReadBytes(p->ModelBytes(), static_cast<UStreamBase&>(*r)));
    EXPECT_EQ(r->GetComponents(), 0);
    EXPECT_EQ(r->GetDModX(0, TriState::No, TriState::No).Size(), s.X.SizeRows());
    // With N = 150 and a centred X: 1 + 148 + 0 fit the observations, 1 + 149 do not.
    ExpectThrowsText([&] { m->Fit(nullptr, 1, 149, 0, 0, 0); },
                     "The workset does not have enough observations to fit 1+149+0 components.");
}

// Bringing a cross-validated model back to zero components drops the sums of
// squares of its rounds: neither the model nor its stored stream answers the
// former fit's cross-validated VIP.
TEST(O2PLSModel, AZeroComponentModelKeepsNoRoundsOfTheFormerFit)
{
    const auto s = O2PLSTestData::Read("gasoline_opls.txt");
    auto p = O2PLSTestProject::Make(s.X, s.Y);
    auto m = p->NewModel();
    m->Fit(nullptr, 1, 2, 0, 0, 0);
    const NCDataMatrix<float> fitted = m->GetVIPTotCVSet(TriState::No);
    ASSERT_EQ(fitted.SizeRows(), 7);
    ASSERT_EQ(fitted.GetNumMisVal(), 0);
    m->SetZeroComponentModel(false);
    ASSERT_EQ(m->GetComponents(), 0);
    const NCDataMatrix<float> vip = m->GetVIPTotCVSet(TriState::No);
    EXPECT_EQ(vip.GetNumMisVal(), vip.SizeRows() * vip.SizeColumns());
    auto r = NCO2PLSModel::Create(1, p, nullptr);
    ASSERT_TRUE(StreamEdit::ReadBytes(p->ModelBytes(), static_cast<UStreamBase&>(*r)));
    EXPECT_EQ(r->GetComponents(), 0);
    const NCDataMatrix<float> stored = r->GetVIPTotCVSet(TriState::No);
    EXPECT_EQ(stored.GetNumMisVal(), stored.SizeRows() * stored.SizeColumns());
}

TEST(O2PLSModel, HierarchicalTypesBeyondTheSixBitsAreRefused)
{
    const auto s = O2PLSTestData::Read("linnerud.txt");
    auto p = O2PLSTestProject::Make(s.X, s.Y);
    auto m = p->NewModel();
    m->Fit(nullptr, 1, 1, 0, 0, 0);
    for (const int type : {64, -1})
        ExpectThrowsText([&] { m->SetHierarchicalBaseModel(nullptr, type); },
                         "The model can not be set to a hierarchical base model of the specified type");
    EXPECT_EQ(m->SetHierarchicalBaseModel(nullptr, 0), nullptr);
}

// The columns an OPLS model adds as a hierarchical base model: X less its
// predictive part, X less its X-orthogonal part, then the X-orthogonal
// scores. The two residual columns of a term add up to the workset X plus the
// full model's residual; a type outside 0..63 is refused before anything is
// built; a model without X-orthogonal components adds none.
TEST(O2PLSModel, HierarchicalBaseColumns)
{
    const auto s = O2PLSTestData::Read("gasoline_opls.txt");
    auto p = O2PLSTestProject::Make(s.X, s.Y);
    auto m = p->NewModel();
    m->Fit(nullptr, 1, 2, 0, 0, 0);
    const int N = s.X.SizeRows(), K = s.X.SizeColumns();
    const std::string refused = "The model can not be set to a hierarchical base model of the specified type";
    for (int bad : {-1, 64, 255})
        ExpectThrowsText([&] { m->GetHierarchicalColumns(bad); }, refused);
    for (int base : {0, 1, 2, 3, 32})
        EXPECT_TRUE(m->GetHierarchicalColumns(base).empty()) << base;

    const auto cols = m->GetHierarchicalColumns(28);
    ASSERT_EQ(cols.size(), static_cast<size_t>(2 * K + 2));
    const NCDataMatrix<float> E = m->GetRawXResiduals(1, 2, 0);
    for (int k = 1; k <= K; ++k) {
        SCOPED_TRACE(k);
        const auto& yo = cols[static_cast<size_t>(k - 1)];
        const auto& yr = cols[static_cast<size_t>(K + k - 1)];
        EXPECT_EQ(yo.mstrShortName, "XVarRes-YOrthogonal(v" + std::to_string(k) + ")");
        EXPECT_EQ(yr.mstrShortName, "XVarRes-YRelated(v" + std::to_string(k) + ")");
        EXPECT_EQ(yo.miVariableType, 17);
        EXPECT_EQ(yr.miVariableType, 18);
        EXPECT_EQ(yo.miContext, -1);
        EXPECT_EQ(yr.miContext, -1);
        ASSERT_EQ(yo.mValues.Size(), N);
        ASSERT_EQ(yr.mValues.Size(), N);
        for (int i = 1; i <= N; ++i)
            EXPECT_NEAR(yo.mValues[i] + yr.mValues[i], s.X[i][k] + E[i][k],
                        1e-4 * std::max(1.0f, std::fabs(s.X[i][k])));
    }
    for (int j = 1; j <= 2; ++j) {
        const auto& to = cols[static_cast<size_t>(2 * K + j - 1)];
        EXPECT_EQ(to.mstrShortName, "to" + std::to_string(j));
        EXPECT_EQ(to.miVariableType, 19);
        EXPECT_EQ(to.miContext, j);
        EXPECT_EQ(StreamEdit::Bytes(to.mValues), StreamEdit::Bytes(m->GetTo()[j]));
    }
    // Bit 8 alone: the Y-related columns only.
    const auto related = m->GetHierarchicalColumns(8);
    ASSERT_EQ(related.size(), static_cast<size_t>(K));
    EXPECT_EQ(related[0].mstrShortName, "XVarRes-YRelated(v1)");

    auto plain = p->NewModel();
    plain->Fit(nullptr, 1, 0, 0, 0, 0);
    EXPECT_TRUE(plain->GetHierarchicalColumns(28).empty());
}

// The bundle of a hierarchical base model made from an OPLS model: the
// common columns of the projection model first, exactly as the base makes
// them, then the orthogonal kinds with their full names, new identifiers,
// the model number, their contexts and variable types.
TEST(O2PLSModel, HierarchicalBaseBundleAppendsTheOrthogonalColumns)
{
    const auto s = O2PLSTestData::Read("gasoline_opls.txt");
    auto p = O2PLSTestProject::Make(s.X, s.Y);
    auto m = p->NewModel();
    m->Fit(nullptr, 1, 2, 0, 0, 0);
    const int N = s.X.SizeRows(), K = s.X.SizeColumns();
    const auto source = std::make_shared<SeriesSource>(p, std::vector<int>{1});
    const auto make = [&](NCO2PLSModel& rModel, int iType) {
        return std::unique_ptr<DatasetComponents>(rModel.SetHierarchicalBaseModel(source, iType));
    };
    const auto makeBase = [&](NCO2PLSModel& rModel, int iType) {
        return std::unique_ptr<DatasetComponents>(
            static_cast<ProjectionModel&>(rModel).ProjectionModel::SetHierarchicalBaseModel(source, iType));
    };
    const auto names = [](const DatasetComponents& rBundle) {
        std::vector<std::string> v;
        for (const auto& pInfo : *rBundle.mpVariableInfos)
            v.push_back(pInfo->GetUserID(1));
        return v;
    };
    const auto columnBytes = [](const NCDataMatrix<float>& rValues, int c) {
        NCDataVector<float> v(rValues.SizeRows());
        for (int i = 1; i <= rValues.SizeRows(); ++i)
            v(i, rValues[i][c]);
        return StreamEdit::Bytes(v);
    };

    EXPECT_FALSE(make(*m, 0));
    // Types without orthogonal bits give exactly the base's bundle. (This
    // project has no pipe to bring predicted Y, bit 32, to data units.)
    for (const int type : {1, 2, 3}) {
        const auto own = make(*m, type), base = makeBase(*m, type);
        ASSERT_TRUE(own && base) << type;
        EXPECT_EQ(names(*own), names(*base)) << type;
        EXPECT_EQ(StreamEdit::Bytes(*own->mpDataMatrix), StreamEdit::Bytes(*base->mpDataMatrix)) << type;
    }

    // Bits 1 to 16: scores and residuals, then 2 K residual columns and two scores.
    const auto all = make(*m, 31);
    const auto common = makeBase(*m, 31);
    ASSERT_TRUE(all && common);
    const int C = common->mpDataMatrix->SizeColumns();
    EXPECT_EQ(C, 1 + K);
    const NCDataMatrix<float>& values = *all->mpDataMatrix;
    ASSERT_EQ(values.SizeRows(), N);
    ASSERT_EQ(values.SizeColumns(), C + 2 * K + 2);
    ASSERT_EQ(all->mpVariableInfos->size(), static_cast<size_t>(C + 2 * K + 2));
    std::vector<std::string> expected = names(*common);
    for (int k = 1; k <= K; ++k)
        expected.push_back("$M1.XVarRes-YOrthogonal(v" + std::to_string(k) + ")");
    for (int k = 1; k <= K; ++k)
        expected.push_back("$M1.XVarRes-YRelated(v" + std::to_string(k) + ")");
    expected.insert(expected.end(), {"$M1.to1", "$M1.to2"});
    EXPECT_EQ(names(*all), expected);
    const auto appended = m->GetHierarchicalColumns(28);
    ASSERT_EQ(appended.size(), static_cast<size_t>(2 * K + 2));
    std::set<unsigned int> identifiers;
    for (int c = 1; c <= values.SizeColumns(); ++c) {
        const VariableInfo& v = *(*all->mpVariableInfos)[static_cast<size_t>(c - 1)];
        identifiers.insert(v.GetUniqueID());
        EXPECT_EQ(v.GetOriginModel(), 1) << c;
        if (c <= C) {
            EXPECT_EQ(columnBytes(values, c), columnBytes(*common->mpDataMatrix, c)) << c;
            continue;
        }
        const auto& column = appended[static_cast<size_t>(c - C - 1)];
        EXPECT_EQ(static_cast<int>(v.GetVariableType()), column.miVariableType) << c;
        EXPECT_EQ(v.GetContext(), column.miContext) << c;
        EXPECT_EQ(columnBytes(values, c), StreamEdit::Bytes(column.mValues)) << c;
    }
    EXPECT_EQ(static_cast<int>((*all->mpVariableInfos)[static_cast<size_t>(C)]->GetVariableType()),
              VariableInfo::HIERARCHICAL_XRES_YORTHOGONAL);
    EXPECT_EQ(static_cast<int>((*all->mpVariableInfos)[static_cast<size_t>(C + K)]->GetVariableType()),
              VariableInfo::HIERARCHICAL_XRES_YRELATED);
    EXPECT_EQ((*all->mpVariableInfos).back()->GetVariableType(), VariableInfo::HIERARCHICAL_ORTHOGONAL_SCORE);
    EXPECT_EQ((*all->mpVariableInfos).back()->GetContext(), 2);
    // New identifiers, none shared with another column or a project variable.
    EXPECT_EQ(identifiers.size(), static_cast<size_t>(values.SizeColumns()));
    for (const unsigned int id : identifiers)
        EXPECT_EQ(p->GetVariables().GetVariableInfo(id), nullptr) << id;

    // The orthogonal bits alone: an empty base bundle and the appended columns.
    const auto scoresOnly = make(*m, 16);
    ASSERT_TRUE(scoresOnly);
    EXPECT_EQ(names(*scoresOnly), (std::vector<std::string>{"$M1.to1", "$M1.to2"}));
    // Without X-orthogonal components nothing is appended.
    auto plain = p->NewModel();
    plain->Fit(nullptr, 1, 0, 0, 0, 0);
    const auto plainAll = make(*plain, 28 | 3), plainBase = makeBase(*plain, 28 | 3);
    ASSERT_TRUE(plainAll && plainBase);
    EXPECT_EQ(names(*plainAll), names(*plainBase));
    EXPECT_EQ(plainAll->mpDataMatrix->SizeColumns(), 1 + K);
}

// The "O2" encodings of a model fitted without cross-validation, of the
// sums-of-squares keys and of cross-validation sets with an empty slot.
TEST(O2PLSModel, StreamEncodingsOfKeysAndCrossValidationSets)
{
    const auto s = O2PLSTestData::Read("diabetes_opls.txt");
    auto p = O2PLSTestProject::Make(s.X, s.Y);
    NCModelOptions o = *p->mpOptions;
    o.mbCrossValidate = false;
    auto m = p->NewModel(&o);
    m->Fit(nullptr, 1, 1, 0, 0, 0);
    const std::string bytes = Bytes(*m);
    StreamEdit::Record rec = StreamEdit::Split(bytes, StreamEdit::FindDirectory(bytes, 44));
    // No cross-validation: every set is the single byte 0, every verdict "NA".
    for (std::uint16_t id : {25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 39})
        EXPECT_EQ(rec.mItems.at(id).mstrBytes, std::string(1, '\0')) << id;
    EXPECT_EQ(m->GetPredictiveSignificance()[1], 7);
    EXPECT_EQ(m->GetXOrthogonalSignificance()[1], 7);

    // Keys are "(a b c)" with signs and all digits, in ascending order; a
    // key stored twice keeps its first value.
    std::string ssx = StreamEdit::Raw(std::uint32_t{3});
    ssx += "(-1 12 0)" + StreamEdit::Raw(1.5f);
    ssx += "(0 0 0)" + StreamEdit::Raw(2.5f);
    ssx += " ( 0 0 0 )" + StreamEdit::Raw(9.5f);
    rec.mItems[18] = StreamEdit::Item(ssx);
    // A To set of one round matrix slot left empty.
    rec.mItems[25] = StreamEdit::Item(StreamEdit::Raw(std::uint8_t{1}) + StreamEdit::Raw(std::uint32_t{1}) +
                                      StreamEdit::Raw(std::uint8_t{0}));
    auto r = NCO2PLSModel::Create(1, p, nullptr);
    ASSERT_TRUE(StreamEdit::ReadBytes(rec.Write(), static_cast<UStreamBase&>(*r)));
    EXPECT_EQ(r->GetSSX(-1, 12, 0), 1.5f);
    EXPECT_EQ(r->GetSSX(0, 0, 0), 2.5f);
    EXPECT_EQ(r->GetToCVSet(1), nullptr);
    const std::string again = Bytes(*r);
    StreamEdit::Record back = StreamEdit::Split(again, StreamEdit::FindDirectory(again, 44));
    EXPECT_EQ(back.mItems.at(18).mstrBytes, StreamEdit::Raw(std::uint32_t{2}) + "(-1 12 0)" + StreamEdit::Raw(1.5f) +
                                                "(0 0 0)" + StreamEdit::Raw(2.5f));
    EXPECT_EQ(back.mItems.at(25).mstrBytes, rec.mItems.at(25).mstrBytes);
}

// A cross-validated model whose u set of a component is absent (older
// releases stored none) names that for the left-out u scores, rotated or not;
// so does a zero-component model fitted with cross-validation on, which holds
// no u set at all, for the rotated scores.
TEST(O2PLSModel, LeftOutUScoresWithoutAStoredUSetNameTheOlderRelease)
{
    const std::string text =
        "Ucv is not available for OPLS models created with KALTRA 12 or earlier.\nRefit the model to plot or list ucv.";
    const auto s = O2PLSTestData::Read("diabetes_opls.txt");
    auto p = O2PLSTestProject::Make(s.X, s.Y);
    auto m = p->NewModel();
    m->Fit(nullptr, 1, 1, 0, 0, 0);
    ASSERT_GT(m->GetCVRounds(), 0);
    const std::string bytes = Bytes(*m);
    StreamEdit::Record rec = StreamEdit::Split(bytes, StreamEdit::FindDirectory(bytes, 44));
    // The u set of the one predictive component: one slot, left empty.
    rec.mItems[39] = StreamEdit::Item(StreamEdit::Raw(std::uint8_t{1}) + StreamEdit::Raw(std::uint32_t{1}) +
                                      StreamEdit::Raw(std::uint8_t{0}));
    auto r = NCO2PLSModel::Create(1, p, nullptr);
    ASSERT_TRUE(StreamEdit::ReadBytes(rec.Write(), static_cast<UStreamBase&>(*r)));
    ASSERT_EQ(r->GetUCVSet(1), nullptr);
    ExpectThrowsText([&] { r->GetUcvExcluded(); }, text);

    auto z = p->NewModel();
    z->Fit(nullptr, 0, 0, 0, 0, 0);
    ASSERT_EQ(z->GetComponents(), 0);
    ASSERT_GT(z->GetCVRounds(), 0);
    EXPECT_EQ(z->GetUcvExcluded().SizeRows(), 0);
    ExpectThrowsText([&] { z->GetUcvRotatedExcluded(); }, text);
}

// Given and automatic counts cannot be mixed: the cross-validation refuses
// such a request, whichever counts are automatic. Without cross-validation
// the fit refuses it itself rather than store an automatic count.
TEST(O2PLSModel, MixedGivenAndAutomaticCountsAreRefused)
{
    const auto s = O2PLSTestData::Read("diabetes_opls.txt");
    auto p = O2PLSTestProject::Make(s.X, s.Y);
    struct Case
    {
        bool bCrossValidate;
        int A, Ax, Ay;
        const char* szText;
    };
    const char* szCV = "O2PLSCrossValidation, all or none of the number of components must be fixed";
    const char* szOwn =
        "The numbers of orthogonal components must be given when the number of predictive components is given.";
    for (const Case& c : {Case{true, 1, -1, 0, szCV}, Case{true, -1, 1, 0, szCV}, Case{true, 1, 1, -1, szCV},
                          Case{true, -1, -1, 0, szCV}, Case{false, 1, -1, 0, szOwn}, Case{false, 1, 0, -1, szOwn}}) {
        SCOPED_TRACE(::testing::Message() << c.bCrossValidate << " " << c.A << " " << c.Ax << " " << c.Ay);
        NCModelOptions o = *p->mpOptions;
        o.mbCrossValidate = c.bCrossValidate;
        auto m = p->NewModel(&o);
        ExpectThrowsText([&] { m->Fit(nullptr, c.A, c.Ax, c.Ay, 0, 0); }, c.szText);
        EXPECT_EQ(m->GetComponents(), 0);
        EXPECT_EQ(m->GetXSideOrthogonalComponents(), 0);
        EXPECT_EQ(m->GetYSideOrthogonalComponents(), 0);
    }
}

// With two cross-validation rounds the jack-knife standard deviation of the
// rotated Y weights and loadings is sqrt(1/2 of the squared deviations):
// half the distance of the two round values.
TEST(O2PLSModel, RotatedCrossValidationSpreadIsTheJackKnifeOfTheRounds)
{
    const auto s = O2PLSTestData::Read("linnerud.txt");
    auto p = O2PLSTestProject::Make(s.X, s.Y);
    NCModelOptions o = *p->mpOptions;
    o.miCVRounds = 2;
    auto m = p->NewModel(&o);
    m->Fit(nullptr, 1, 1, 0, 0, 0);
    ASSERT_EQ(m->GetCVRounds(), 2);
    for (const bool bQ : {false, true}) {
        SCOPED_TRACE(bQ ? "Q" : "C");
        const auto pSet = bQ ? m->GetQRotatedCVSet(1) : m->GetCRotatedCVSet(1);
        ASSERT_NE(pSet, nullptr);
        ASSERT_EQ(pSet->SizeRows(), 2);
        const NCDataVector<float> sd = bQ ? m->GetQRotatedCVStdDev(1) : m->GetCRotatedCVStdDev(1);
        ASSERT_EQ(sd.Size(), pSet->SizeColumns());
        double largest = 0;
        for (int j = 1; j <= sd.Size(); ++j) {
            const double half = std::fabs(static_cast<double>((*pSet)[1][j]) - (*pSet)[2][j]) / 2;
            EXPECT_NEAR(sd[j], half, 1e-6 + 1e-5 * half) << j;
            largest = std::max(largest, half);
        }
        EXPECT_GT(largest, 1e-4) << "the two rounds differ";
    }
}

// An X without variation leaves no residual variance to normalise by: the
// absolute distances are 0, the normalised ones missing (not a division by
// zero).
TEST(O2PLSModel, NormalisedDModXWithoutResidualVarianceIsMissing)
{
    NCDataMatrix<float> Y(6, 1);
    for (int i = 1; i <= 6; ++i)
        Y(i, 1, static_cast<float>(i) - 3.5f);
    auto p = O2PLSTestProject::Make(NCDataMatrix<float>(6, 3, 0.0f), Y);
    auto m = p->NewModel();
    m->Fit(nullptr, 0, 0, 0, 0, 0);
    ASSERT_EQ(m->GetComponents(), 0);
    ASSERT_EQ(m->GetXResidualVariance(0), 0.0f);
    const NCDataVector<float> absolute = m->GetDModX(0, TriState::No, TriState::No);
    const NCDataVector<float> normalised = m->GetDModX(0, TriState::No, TriState::Yes);
    ASSERT_EQ(absolute.Size(), 6);
    ASSERT_EQ(normalised.Size(), 6);
    for (int i = 1; i <= 6; ++i) {
        EXPECT_EQ(absolute[i], 0.0f) << i;
        EXPECT_EQ(normalised[i], -99.0f) << i;
    }
}

// The fitted X is T P' + To Po' (scaled, untransformed), distances are given
// only for 0 components and the full model, and the probability of
// belonging to the model falls as the observation's distance grows.
TEST(O2PLSModel, FittedXAndDistancesForZeroOrAllComponents)
{
    const auto s = O2PLSTestData::Read("linnerud.txt");
    std::vector<NCDataVector<float>> d0, pm0; // at 0 components, per Ax
    for (int Ax : {0, 1}) {
        SCOPED_TRACE(Ax);
        auto p = O2PLSTestProject::Make(s.X, s.Y);
        auto m = p->NewModel();
        m->Fit(nullptr, 2, Ax, 0, 0, 0);
        ASSERT_EQ(m->GetComponents(), 2);
        ASSERT_EQ(m->GetXSideOrthogonalComponents(), Ax);
        const int N = s.X.SizeRows(), K = s.X.SizeColumns();

        const NCDataMatrix<float> Xhat = m->GetXPred(TriState::No, TriState::No, TriState::No);
        const NCDataMatrix<float> T = m->GetT(), P = m->GetP(TriState::No);
        const NCDataMatrix<float> To = m->GetTo(), Po = m->GetPo(TriState::No);
        ASSERT_EQ(Xhat.SizeRows(), N);
        ASSERT_EQ(Xhat.SizeColumns(), K);
        for (int i = 1; i <= N; ++i)
            for (int k = 1; k <= K; ++k) {
                double x = 0;
                for (int c = 1; c <= 2; ++c)
                    x += static_cast<double>(T[c][i]) * P[c][k];
                for (int j = 1; j <= Ax; ++j)
                    x += static_cast<double>(To[j][i]) * Po[j][k];
                EXPECT_NEAR(Xhat[i][k], x, 1e-4 * std::max(1.0, std::fabs(x))) << i << "," << k;
            }
        const NCDataMatrix<float> full = m->GetXPred(2, TriState::No, TriState::No, TriState::No);
        EXPECT_EQ(full[N][K], Xhat[N][K]);
        ExpectThrowsText([&] { m->GetXPred(1, TriState::No, TriState::No, TriState::No); },
                         "OPLS models can only calculate predictions after the last component.");
        ExpectThrowsText([&] { m->GetYPred(1, TriState::No, TriState::No); },
                         "OPLS models can only calculate predictions after the last component.");

        for (int a : {-1, 1, 3}) {
            ExpectThrowsText([&] { m->GetPModX(a); },
                             "PModX for OPLS models can only be calculated for 0 components or the full model "
                             "(all components).");
            ExpectThrowsText([&] { m->GetDModX(a, TriState::No, TriState::No); },
                             "DModX for OPLS models can only be calculated for 0 components or the full model "
                             "(all components).");
        }
        for (int a : {0, 2}) {
            SCOPED_TRACE(a);
            const NCDataVector<float> d = m->GetDModX(a, TriState::No, TriState::No);
            const NCDataVector<float> pm = m->GetPModX(a);
            ASSERT_EQ(pm.Size(), N);
            ASSERT_EQ(d.Size(), N);
            if (a == 0) {
                d0.push_back(d);
                pm0.push_back(pm);
            }
            const int row = a == 0 ? 1 : 2;
            // With a + Ax components the three X variables are used up: no
            // degrees of freedom are left, and every observation gives -99.
            const bool bNoneLeft = a + Ax >= K;
            for (int i = 1; i <= N; ++i) {
                EXPECT_EQ(d[i], m->GetDModXTable()[row][i]) << "the stored absolute distance";
                if (bNoneLeft) {
                    EXPECT_EQ(pm[i], -99.0f) << i;
                    continue;
                }
                ASSERT_NE(pm[i], -99.0f) << i;
                EXPECT_GE(pm[i], 0.0f);
                EXPECT_LE(pm[i], 1.0f);
            }
            // Every observation has all its values: the same degrees of
            // freedom, so a larger distance never has a larger probability.
            for (int i = 1; i <= N; ++i)
                for (int j = 1; j <= N; ++j)
                    if (d[i] > d[j]) {
                        EXPECT_LE(pm[i], pm[j]) << i << " vs " << j;
                    }
        }
    }
    // At 0 components both models have the same distances, but the degrees
    // of freedom count the orthogonal components too (a + Ax), so the
    // probabilities differ.
    ASSERT_EQ(d0.size(), 2u);
    for (int i = 1; i <= d0[0].Size(); ++i)
        EXPECT_NEAR(d0[0][i], d0[1][i], 1e-5 * std::max(1.0f, d0[0][i])) << i;
    int differ = 0;
    for (int i = 1; i <= pm0[0].Size(); ++i)
        differ += std::fabs(pm0[0][i] - pm0[1][i]) > 1e-6f ? 1 : 0;
    EXPECT_GT(differ, 0);
}
