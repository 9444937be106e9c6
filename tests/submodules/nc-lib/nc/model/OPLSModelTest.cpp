#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <locale>
#include <map>
#include <sstream>

#include "ModelTestData.h"
#include "ProjectionTestModel.h"
#include "StreamEdit.h"
#include "XYTestProject.h"
#include "nc/dataset/CreateBatchLevelInfo.h"
#include "nc/model/ModelInfo.h"
#include "nc/model/OPLSModel.h"
#include "nc/model/OPLSPredictions.h"
#include "nc/model/PLSModel.h"
#include "nc/util/NCError.h"
#include "nc/workset/BlockPipe.h"
#include "nc/workset/PSPipe.h"
#include "utl/UserComm.h"

using ModelTestData::Row;

namespace
{

// An OPLS model whose X residuals fail on request (inside a fitting step,
// after the step has replaced the model's matrices).
class FailingOPLS : public NCOPLSModel
{
public:
    static std::shared_ptr<FailingOPLS> Make(std::shared_ptr<ModelProject> p)
    {
        return std::shared_ptr<FailingOPLS>(new FailingOPLS(1, std::move(p), nullptr));
    }
    NCDataMatrix<float> GetRawXResiduals(int n) const override
    {
        if (mbFail && n > 0)
            throw NCError(ExceptionMessage("Model residuals could not be loaded."));
        return NCOPLSModel::GetRawXResiduals(n);
    }
    bool mbFail = false;

private:
    using NCOPLSModel::NCOPLSModel;
};

std::shared_ptr<XYProject> GasolineProject()
{
    auto ref = ModelTestData::ReadTagged("pls_gasoline_model.txt");
    NCDataMatrix<float> Y(60, 1);
    for (int i = 1; i <= 60; ++i)
        Y(i, 1, static_cast<float>(ref["y"][0][static_cast<size_t>(i - 1)]));
    return XYProject::Make(ModelTestData::ToMatrix(ref["X"]), Y, 4);
}

std::string Bytes(const UStreamBase& o)
{
    return StreamEdit::Bytes(o);
}

// An OPLS model of the project after nSteps fitting steps.
std::shared_ptr<NCOPLSModel> Fitted(const std::shared_ptr<XYProject>& p, int nSteps)
{
    auto o = NCOPLSModel::Create(1, p, nullptr);
    o->LoadWSData();
    for (int n = 1; n <= nSteps; ++n)
        EXPECT_TRUE(o->NextComponent(nullptr, true, true)) << n;
    return o;
}

struct Quiet : MuteInformUserComm
{
    std::vector<std::string> mFatal;
    void FatalError(const UserCommMessage& m, const UserCommMessage&) override
    {
        mFatal.push_back(m.ToString(std::locale::classic()));
    }
};

// Keeps the caption of every report as "context|text".
struct OPLSCaptionSink : MuteInformUserComm
{
    std::vector<std::string> mFatal, mInform, mFatalText;
    static std::string Caption(const UserCommMessage& c)
    {
        const ExceptionMessageList& l = c.GetMessages();
        return l.empty() ? std::string() : l[0].GetContext() + "|" + l[0].GetSingle();
    }
    void FatalError(const UserCommMessage& m, const UserCommMessage& caption) override
    {
        mFatal.push_back(Caption(caption));
        mFatalText.push_back(m.ToString(std::locale::classic()));
    }
    void InformUser(const UserCommMessage&, const UserCommMessage& caption, unsigned) override
    {
        mInform.push_back(Caption(caption));
    }
};
// N rows of six X terms (the fifth with a large variation of its own) and
// two responses that follow different X terms.
std::shared_ptr<XYProject> TwoResponseProject(int N)
{
    NCDataMatrix<float> X(N, 6), Y(N, 2);
    for (int i = 1; i <= N; ++i) {
        for (int k = 1; k <= 6; ++k)
            X(i, k, std::sin(static_cast<float>(i * (k + 2)) * 0.37f + static_cast<float>(k)));
        X(i, 5, X[i][5] * 4.0f);
        Y(i, 1, X[i][1] + 0.3f * X[i][2] + 0.05f * std::cos(static_cast<float>(3 * i)));
        Y(i, 2, X[i][3] - X[i][4] + 0.05f * std::sin(static_cast<float>(5 * i)));
    }
    return XYProject::Make(X, Y, 4);
}
} // namespace

// One response, k orthogonal components: the model predicts as PLS with
// k + 1 components, and the orthogonal scores are orthogonal to y.
TEST(NCOPLSModel, PredictsAsPLSWithOneMoreComponent)
{
    auto p = GasolineProject();
    auto o = NCOPLSModel::Create(1, p, nullptr);
    o->LoadWSData();
    ASSERT_TRUE(o->NextComponent(nullptr, true, true));
    ASSERT_EQ(1, o->GetNumPredictive());
    ASSERT_EQ(1, o->GetComponents());
    ASSERT_TRUE(o->NextComponent(nullptr, true, true));
    ASSERT_TRUE(o->NextComponent(nullptr, true, true));
    ASSERT_EQ(3, o->GetComponents());
    EXPECT_EQ(2, o->SizeOrthogonalComponents());

    auto pp = XYProject::Make(p->mX, p->mY, 2);
    auto pls = NCPLSModel::Create(1, pp, nullptr, true);
    pls->LoadWSData();
    for (int a = 1; a <= 3; ++a)
        ASSERT_TRUE(pls->NextComponent(nullptr, true, true));

    const NCDataMatrix<float> yo = o->GetYPred(3, TriState::No, TriState::No);
    const NCDataMatrix<float> yp = pls->GetYPred(3, TriState::No, TriState::No);
    for (int i = 1; i <= 60; ++i)
        EXPECT_NEAR(yp[i][1], yo[i][1], 2e-3 * std::max(1.0f, std::fabs(yp[i][1]))) << i;
    EXPECT_NEAR(pls->GetR2Y(1) + pls->GetR2Y(2) + pls->GetR2Y(3), 1.0f - o->GetSSY(3) / o->GetSSY(0), 1e-3);

    // Orthogonal scores against y.
    const NCDataMatrix<float>& To = o->GetTo();
    for (int l = 1; l <= To.SizeRows(); ++l) {
        double ty = 0, tt = 0, yy = 0;
        for (int i = 1; i <= 60; ++i) {
            ty += static_cast<double>(To[l][i]) * p->mY[i][1];
            tt += static_cast<double>(To[l][i]) * To[l][i];
            yy += static_cast<double>(p->mY[i][1]) * p->mY[i][1];
        }
        EXPECT_LT(std::fabs(ty) / std::sqrt(tt * yy), 1e-3) << l;
    }

    // New observations: predicted y as PLS gives it.
    ObservationInfoVector obs;
    for (int i = 1; i <= 10; ++i)
        obs.push_back(p->AddObservation({'n' + std::to_string(i)}));
    const auto d = p->Data(p->mX.GetRowSubMatrix(51, 60), p->mY.GetRowSubMatrix(51, 60), obs);
    const auto po = std::dynamic_pointer_cast<NCOPLSPredictions>(o->Predict(d.get(), nullptr));
    const auto pl = pls->Predict(d.get(), nullptr);
    ASSERT_TRUE(po);
    EXPECT_EQ(3, po->GetComponents());
    EXPECT_EQ(3u, po->GetTLevels().size());
    const NCDataMatrix<float> ypo = po->GetYPred(3, TriState::No, TriState::No);
    const NCDataMatrix<float> ypl =
        std::dynamic_pointer_cast<PredictivePredictions>(pl)->GetYPred(3, TriState::No, TriState::No);
    for (int i = 1; i <= 10; ++i)
        EXPECT_NEAR(ypl[i][1], ypo[i][1], 2e-3 * std::max(1.0f, std::fabs(ypl[i][1]))) << i;
    // Residuals of all components are the ones kept at construction.
    const NCDataMatrix<float> E3 = po->GetRawXResiduals(3), E0 = po->GetRawXResiduals(0);
    EXPECT_EQ(p->mX[51][4], E0[1][4]);
    EXPECT_EQ(41, E3.SizeColumns());
    // Seven rounds: one cross-validated score set per component.
    ASSERT_NE(nullptr, po->GetTCVSet(3));
    EXPECT_EQ(7, po->GetTCVSet(3)->SizeRows());
}

// The descriptor of the older kind counts predictive and orthogonal
// components apart and keeps the model's predictive sums of squares; its
// batch-level data made from scores stay while the total count stays.
TEST(NCOPLSModel, DescriptorCountsAndPredictiveSumsOfSquares)
{
    auto p = GasolineProject();
    auto o = NCOPLSModel::Create(1, p, nullptr);
    o->LoadWSData();
    for (int a = 1; a <= 3; ++a)
        ASSERT_TRUE(o->NextComponent(nullptr, true, true));
    // A pipe that leaves the data as they are.
    p->mPipes[1] = PSPipe::Create(*p, std::make_unique<BlockPipe>(*p), std::make_unique<BlockPipe>(*p), 1, 0, nullptr);
    ModelInfo info = *p->mModelInfos[1];
    ASSERT_EQ(info.meModelType, 4);
    info.UpdateModelInfo(o);
    EXPECT_EQ(info.SizePredictiveComponents(), 1);
    EXPECT_EQ(info.SizeXSideOrthogonalComponents(), 2);
    EXPECT_EQ(info.SizeComponents(), 3);
    ASSERT_GT(o->GetSSXPredictive().Size(), 0);
    EXPECT_EQ(StreamEdit::Bytes(info.mSSXPredictive), StreamEdit::Bytes(o->GetSSXPredictive()));
    EXPECT_EQ(StreamEdit::Bytes(info.mSSYPredictive), StreamEdit::Bytes(o->GetSSYPredictive()));
    const NCDataVector<float>& v = o->GetSSYVPredictive();
    ASSERT_GT(v.Size(), 0);
    double ss = 0;
    for (int i = 1; i <= v.Size(); ++i)
        ss += static_cast<double>(v[i]) * v[i];
    EXPECT_NEAR(info.mfOldOPLSSS, ss, 1e-5 * ss);

    auto pScores = std::make_shared<CreateBatchLevelInfo>();
    BatchLevelComponent scores;
    scores.meType = BatchLevelComponent::SCORES;
    pScores->mvComponents = {scores};
    info.mBatchLevelInfos = {pScores};
    info.mBatchLevelDatasets = NCIntegralVector<unsigned int, 0u>{7u};
    info.mBatchLevelNames.InsertStrings(1, 1, "Level");
    info.UpdateModelInfo(o);
    EXPECT_EQ(info.SizeComponents(), 3);
    EXPECT_EQ(info.mBatchLevelInfos.size(), 1u);
    o->SetNumberOfComponents(2);
    info.UpdateModelInfo(o);
    EXPECT_EQ(info.SizeComponents(), 2);
    EXPECT_TRUE(info.mBatchLevelInfos.empty());
    EXPECT_EQ(info.mBatchLevelDatasets.Size(), 0);
}

// Component kinds, lowering the count (the predictive block is never
// split) and re-admission without refitting.
TEST(NCOPLSModel, ComponentKindsAndCounts)
{
    auto p = GasolineProject();
    auto o = Fitted(p, 3);
    int level = 0, pred = 0, orth = 0;
    o->SizeCompTypes(1, level, pred, orth);
    EXPECT_EQ((std::vector<int>{0, 1, 0}), (std::vector<int>{level, pred, orth}));
    o->SizeCompTypes(3, level, pred, orth);
    EXPECT_EQ((std::vector<int>{2, 1, 2}), (std::vector<int>{level, pred, orth}));
    const NCDataMatrix<float> T3 = o->GetT();
    o->SetNumberOfComponents(2);
    EXPECT_EQ(2, o->GetComponents());
    EXPECT_EQ(1, o->SizeOrthogonalComponents());
    o->SetNumberOfComponents(0);
    EXPECT_EQ(0, o->GetComponents());
    ASSERT_TRUE(o->NextComponent(nullptr, true, true));
    EXPECT_EQ(1, o->GetComponents());
    ASSERT_TRUE(o->NextComponent(nullptr, true, true));
    ASSERT_TRUE(o->NextComponent(nullptr, true, true));
    const NCDataMatrix<float> T = o->GetT();
    for (int a = 1; a <= 3; ++a)
        for (int i = 1; i <= 60; i += 9)
            EXPECT_EQ(T3[a][i], T[a][i]);
    EXPECT_EQ(3, o->GetComputedComponents());
    std::string text;
    try {
        NCDataMatrix<float> a, b, c;
        NCDataVector<float> d, e;
        o->ValidateModel(a, b, c, d, e, 10, nullptr, false);
    } catch (const NCError& err) {
        text = err.Why(std::locale::classic());
    }
    EXPECT_EQ("Validate model is not supported by OPLS.", text);
}

// Streams: write, read, write gives the same bytes; a read model continues;
// damaged list lengths are refused, not asserted.
TEST(NCOPLSModel, StreamRoundTripAndDamagedLists)
{
    auto p = GasolineProject();
    auto o = NCOPLSModel::Create(1, p, nullptr);
    o->LoadWSData();
    ASSERT_TRUE(o->NextComponent(nullptr, true, true));
    ASSERT_TRUE(o->NextComponent(nullptr, true, true));
    const std::string bytes = Bytes(*o);
    ASSERT_EQ(std::string("\x04\x00OPLS\x01\x00", 8), bytes.substr(0, 8));
    auto back = NCOPLSModel::Create(1, p, nullptr);
    ASSERT_TRUE(StreamEdit::ReadBytes(bytes, static_cast<UStreamBase&>(*back)));
    EXPECT_EQ(bytes, Bytes(*back));
    // A read model rebuilds its core from the stored state and continues
    // as the fitted one does (up to rounding of the rebuilt core).
    ASSERT_TRUE(back->NextComponent(nullptr, true, true));
    ASSERT_TRUE(o->NextComponent(nullptr, true, true));
    ASSERT_EQ(3, back->GetComponents());
    const NCDataMatrix<float> To = o->GetT(), Tb = back->GetT();
    for (int i = 1; i <= 60; ++i)
        EXPECT_NEAR(To[3][i], Tb[3][i], 1e-4f * std::max(1.0f, std::fabs(To[3][i])));
    EXPECT_NEAR(o->GetQ2Cum(3), back->GetQ2Cum(3), 1e-4);

    const std::size_t at = bytes.find(std::string("zA\x02\x00", 4) + StreamEdit::Raw(std::uint16_t{19}));
    ASSERT_NE(std::string::npos, at);
    StreamEdit::Record r = StreamEdit::Split(bytes, at);
    // W list with one level too many; an orthogonal matrix of another row
    // count; without entry 18 the read still succeeds.
    StreamEdit::Record extra = r;
    extra.mItems[0] = StreamEdit::Item(r.mItems[0].mstrBytes.substr(0, 0) + StreamEdit::Raw(std::uint32_t{3}) +
                                       r.mItems[0].mstrBytes.substr(4) + StreamEdit::Bytes(o->GetWMatrices().front()));
    StreamEdit::Record rows = r;
    rows.mItems[8] = StreamEdit::Item(StreamEdit::Bytes(NCDataMatrix<float>(3, 41, 0.0f)));
    StreamEdit::Record noCache = r;
    noCache.mItems.erase(18);
    auto a = NCOPLSModel::Create(1, p, nullptr);
    EXPECT_FALSE(StreamEdit::ReadBytes(extra.Write(), static_cast<UStreamBase&>(*a)));
    auto b = NCOPLSModel::Create(1, p, nullptr);
    EXPECT_FALSE(StreamEdit::ReadBytes(rows.Write(), static_cast<UStreamBase&>(*b)));
    auto c = NCOPLSModel::Create(1, p, nullptr);
    EXPECT_TRUE(StreamEdit::ReadBytes(noCache.Write(), static_cast<UStreamBase&>(*c)));
    StreamEdit::Record v2 = r;
    v2.SetVersion(2);
    auto d = NCOPLSModel::Create(1, p, nullptr);
    EXPECT_FALSE(StreamEdit::ReadBytes(v2.Write(), static_cast<UStreamBase&>(*d)));
}

// The SSY cache is optional: a damaged cache entry costs the pairs after the
// damage and nothing else. The pairs read before it stay (a repeated key
// keeps its first value), no pair is taken from bytes after the entry, and
// the rest of the model reads as stored.
TEST(NCOPLSModel, DamagedSSYCacheKeepsTheModel)
{
    auto p = GasolineProject();
    auto o = Fitted(p, 3);
    ASSERT_EQ(3, o->GetComponents());
    const std::string bytes = Bytes(*o);
    const std::size_t at = bytes.find(std::string("zA\x02\x00", 4) + StreamEdit::Raw(std::uint16_t{19}));
    ASSERT_NE(std::string::npos, at);
    const StreamEdit::Record r = StreamEdit::Split(bytes, at);
    const auto pair = [](std::int32_t k, float v) { return StreamEdit::Raw(k) + StreamEdit::Raw(v); };

    // The record as it would be stored with a sound cache {1: 1.5, 2: 2.5}.
    StreamEdit::Record sound = r;
    sound.mItems[18] = StreamEdit::Item(StreamEdit::Raw(std::uint32_t{2}) + pair(1, 1.5f) + pair(2, 2.5f));
    const std::string expected = sound.Write();

    struct Case
    {
        const char* name;
        std::string item;
        std::string tail;
    };
    const Case cases[] = {
        {"count too large", StreamEdit::Raw(std::uint32_t{0xFFFFFFF0u}) + pair(1, 1.5f) + pair(2, 2.5f), ""},
        {"repeated key", StreamEdit::Raw(std::uint32_t{0xFFFFFFF0u}) + pair(1, 1.5f) + pair(2, 2.5f) + pair(1, 9.5f),
         ""},
        {"short last pair", StreamEdit::Raw(std::uint32_t{3}) + pair(1, 1.5f) + pair(2, 2.5f) + StreamEdit::Raw(7), ""},
        {"bytes after the record", StreamEdit::Raw(std::uint32_t{0xFFFFFFF0u}) + pair(1, 1.5f) + pair(2, 2.5f),
         pair(3, 3.5f)},
    };
    for (const Case& c : cases) {
        StreamEdit::Record damaged = r;
        damaged.mItems[18] = StreamEdit::Item(c.item);
        auto back = NCOPLSModel::Create(1, p, nullptr);
        if (!StreamEdit::ReadBytes(damaged.Write() + c.tail, static_cast<UStreamBase&>(*back))) {
            ADD_FAILURE() << c.name << ": the model does not read";
            continue;
        }
        const std::map<int, float> want = {{1, 1.5f}, {2, 2.5f}};
        EXPECT_EQ(want, back->GetSSYAfterCompCache()) << c.name;
        EXPECT_EQ(3, back->GetComponents()) << c.name;
        EXPECT_TRUE(expected == Bytes(*back)) << c.name;
    }
}

// A cleared and refitted model starts its predictive sums of squares
// afresh; a failed step puts back every member it had replaced.
TEST(NCOPLSModel, RefitAndFailedStep)
{
    auto p = GasolineProject();
    auto o = NCOPLSModel::Create(1, p, nullptr);
    o->LoadWSData();
    ASSERT_TRUE(o->NextComponent(nullptr, true, true));
    const int n = o->GetSSXPredictive().Size();
    EXPECT_EQ(1, n);
    o->LoadWSData();
    ASSERT_TRUE(o->NextComponent(nullptr, true, true));
    EXPECT_EQ(n, o->GetSSXPredictive().Size());
    EXPECT_EQ(n, o->GetSSYPredictive().Size());

    UserCommSwitcher<Quiet> quiet;
    auto f = FailingOPLS::Make(p);
    f->LoadWSData();
    ASSERT_TRUE(f->NextComponent(nullptr, true, true));
    ASSERT_TRUE(f->NextComponent(nullptr, true, true));
    const std::string before = Bytes(*f);
    f->mbFail = true;
    EXPECT_FALSE(f->NextComponent(nullptr, true, true));
    f->mbFail = false;
    EXPECT_EQ(before, Bytes(*f));
    ASSERT_TRUE(f->NextComponent(nullptr, true, true));
    ASSERT_TRUE(o->NextComponent(nullptr, true, true));
    ASSERT_TRUE(o->NextComponent(nullptr, true, true));
    EXPECT_EQ(3, f->GetComponents());
    const NCDataMatrix<float> Tf = f->GetT(), To = o->GetT();
    for (int i = 1; i <= 60; i += 7)
        EXPECT_NEAR(To[3][i], Tf[3][i], 1e-5f * std::max(1.0f, std::fabs(To[3][i])));
}

// A failed step is reported under the caption of the guard messages,
// "Calculating next component" in the context "Dialog caption".
TEST(NCOPLSModel, FailedStepIsReportedUnderTheFitCaption)
{
    UserCommSwitcher<OPLSCaptionSink> sw;
    const auto p = GasolineProject();
    auto f = FailingOPLS::Make(p);
    f->LoadWSData();
    ASSERT_TRUE(f->NextComponent(nullptr, true, true));
    f->mbFail = true;
    EXPECT_FALSE(f->NextComponent(nullptr, true, true));
    ASSERT_EQ(1u, sw.Get().mFatal.size());
    EXPECT_EQ("Dialog caption|Calculating next component", sw.Get().mFatal[0]);
    EXPECT_TRUE(sw.Get().mInform.empty());
}

// As many components as centred observations allow: the next step is
// refused with a fatal error under the fit's caption and changes nothing.
TEST(NCOPLSModel, ObservationGuardRefusesTheNextComponent)
{
    UserCommSwitcher<OPLSCaptionSink> sw;
    NCDataMatrix<float> X(5, 12), Y(5, 1);
    for (int i = 1; i <= 5; ++i) {
        for (int k = 1; k <= 12; ++k)
            X(i, k, std::sin(static_cast<float>(i * i * 7 + k * 13)));
        Y(i, 1, X[i][1] - 0.5f * X[i][2]);
    }
    const auto p = XYProject::Make(X, Y, 4);
    NCModelOptions o;
    o.mbCrossValidate = false;
    auto m = NCOPLSModel::Create(1, p, &o);
    m->LoadWSData();
    int calls = 0;
    while (m->GetComputedComponents() < 4 && calls++ < 4)
        ASSERT_TRUE(m->NextComponent(nullptr, true, true));
    ASSERT_EQ(4, m->GetComputedComponents());
    EXPECT_TRUE(sw.Get().mFatal.empty());
    const std::string before = Bytes(*m);
    EXPECT_FALSE(m->NextComponent(nullptr, true, true));
    ASSERT_EQ(1u, sw.Get().mFatal.size());
    EXPECT_EQ("Dialog caption|Calculating next component", sw.Get().mFatal[0]);
    EXPECT_EQ("The workset does not have enough observations to calculate more components.", sw.Get().mFatalText[0]);
    EXPECT_EQ(before, Bytes(*m));
    for (int c = 1; c <= 4; ++c)
        EXPECT_EQ(SignificanceE::NA, m->GetSignificanceVector()[c]) << c;
}

// Two responses: the predictive block shares the block's cross-validated Q2
// evenly (Q2 and limit divided by A, cumulative Q2 growing by Q/A) and all
// its components take the verdict of the last; an orthogonal component adds
// the change of the cumulative Q2 with the full limit. Cross-validated
// errors below A are Y itself, then the run's; coefficients of fewer
// components leave the count as it was; SSY after more components than
// calculated is missing.
TEST(NCOPLSModel, PredictiveBlockSharesItsCrossValidation)
{
    const int K = 6;
    const auto p = TwoResponseProject(30);
    const NCDataMatrix<float> Y = p->mY;
    auto m = NCOPLSModel::Create(1, p, nullptr);
    m->LoadWSData();
    ASSERT_TRUE(m->NextComponent(nullptr, true, true));
    const int A = m->GetNumPredictive();
    ASSERT_GE(A, 2);
    ASSERT_EQ(A, m->GetComponents());
    const float q = m->GetQ2(1);
    ASSERT_NE(-99.0f, q);
    for (int k = 1; k <= A; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(q, m->GetQ2(k));
        EXPECT_FLOAT_EQ(0.05f / static_cast<float>(A), m->GetQ2Lim(k));
        EXPECT_NEAR(static_cast<double>(q) * k, m->GetQ2Cum(k), 1e-5);
        EXPECT_EQ(m->GetSignificanceVector()[A], m->GetSignificanceVector()[k]);
    }
    EXPECT_EQ(SignificanceE::R1, m->GetSignificanceVector()[A]);

    ASSERT_TRUE(m->NextComponent(nullptr, true, true));
    ASSERT_EQ(A + 1, m->GetComponents());
    EXPECT_EQ(0.05f, m->GetQ2Lim(A + 1));
    EXPECT_FLOAT_EQ(m->GetQ2Cum(A + 1) - m->GetQ2Cum(A), m->GetQ2(A + 1));

    const auto same = [](const NCDataMatrix<float>& a, const NCDataMatrix<float>& b) {
        ASSERT_EQ(a.SizeRows(), b.SizeRows());
        ASSERT_EQ(a.SizeColumns(), b.SizeColumns());
        for (int i = 1; i <= a.SizeRows(); ++i)
            for (int j = 1; j <= a.SizeColumns(); ++j)
                EXPECT_EQ(a[i][j], b[i][j]) << i << "," << j;
    };
    same(Y, m->GetRawCVPredictionErrors(A - 1));
    ASSERT_EQ(2u, m->GetCVPredictionErrorsByRun().size());
    same(m->GetCVPredictionErrorsByRun()[0], m->GetRawCVPredictionErrors(A));
    same(m->GetCVPredictionErrorsByRun()[1], m->GetRawCVPredictionErrors(A + 1));

    const NCDataMatrix<float> B = m->GetRawCoefficients(A);
    EXPECT_EQ(K, B.SizeRows());
    EXPECT_EQ(2, B.SizeColumns());
    EXPECT_EQ(A + 1, m->GetComponents());
    EXPECT_EQ(-99.0f, m->GetSSYAfterComp(A + 2));
}

// Predictions of a model with two predictive and one orthogonal component:
// the residuals of any count from the scores of its level, joined
// predictions of one model, refused ones of another; with fewer predictive
// components in use than fitted, the predicted Y leaves the unused ones out.
TEST(NCOPLSModel, PredictionsFollowTheLevelsAndTheComponentsInUse)
{
    const auto p = TwoResponseProject(40);
    const auto fit = [&] {
        auto m = NCOPLSModel::Create(1, p, nullptr);
        m->LoadWSData();
        EXPECT_TRUE(m->NextComponent(nullptr, true, true));
        EXPECT_TRUE(m->NextComponent(nullptr, true, true));
        return m;
    };
    const auto m = fit();
    const int A = m->GetNumPredictive();
    ASSERT_EQ(2, A);
    ASSERT_EQ(3, m->GetComponents());
    ObservationInfoVector o1, o2;
    for (int i = 1; i <= 10; ++i)
        (i <= 6 ? o1 : o2).push_back(p->AddObservation({'n' + std::to_string(i)}));
    NCDataMatrix<float> Xn(10, 6), Yn(10, 2, -99.0f);
    for (int i = 1; i <= 10; ++i)
        for (int k = 1; k <= 6; ++k)
            Xn(i, k, std::cos(static_cast<float>(i * k) * 0.41f));
    const auto predict = [&](const std::shared_ptr<NCOPLSModel>& model, int first, int last,
                             const ObservationInfoVector& obs) {
        const auto d = p->Data(Xn.GetRowSubMatrix(first, last), Yn.GetRowSubMatrix(first, last), obs);
        return std::dynamic_pointer_cast<NCOPLSPredictions>(model->Predict(d.get(), nullptr));
    };
    const auto a = predict(m, 1, 6, o1), b = predict(m, 7, 10, o2);
    ASSERT_TRUE(a && b);
    ASSERT_EQ(2u, a->GetTLevels().size());

    // One predictive component: level 0 scores and loadings; two: with the
    // orthogonal one removed as well, level 1 (the residuals of all three).
    const NCDataMatrix<float> X = Xn.GetRowSubMatrix(1, 6);
    NCDataMatrix<float> E1 = X;
    E1.AddVprimV(a->GetTLevels()[0][1], m->GetPMatrices()[0][1], -1.0f);
    const NCDataMatrix<float> R1 = a->GetRawXResiduals(1), R3 = a->GetRawXResiduals(3);
    NCDataMatrix<float> E3 = X;
    for (int k = 1; k <= 2; ++k)
        E3.AddVprimV(a->GetTLevels()[1][k], m->GetPMatrices()[1][k], -1.0f);
    E3.AddVprimV(a->GetTo()[1], m->GetPo()[1], -1.0f);
    for (int i = 1; i <= 6; ++i)
        for (int k = 1; k <= 6; ++k) {
            EXPECT_EQ(E1[i][k], R1[i][k]) << i << "," << k;
            EXPECT_NEAR(E3[i][k], R3[i][k], 1e-5f) << i << "," << k;
        }

    // Joined: the observations of both, every level and the orthogonal scores.
    ASSERT_TRUE(a->CanConcat(*b));
    a->Concat(*b);
    EXPECT_EQ(10, a->SizeObservations());
    EXPECT_EQ(10, a->GetTLevels()[0].SizeColumns());
    EXPECT_EQ(10, a->GetTLevels()[1].SizeColumns());
    EXPECT_EQ(10, a->GetTo().SizeColumns());
    const auto other = fit();
    EXPECT_FALSE(a->CanConcat(*predict(other, 7, 10, o2)));

    // One predictive component in use of the two fitted.
    m->PrivateSetNumberOfComponents(1, true);
    ASSERT_EQ(1, m->SizePredictiveComponents());
    const auto c = predict(m, 1, 6, o1);
    EXPECT_EQ(1, c->GetComponents());
    const NCDataMatrix<float> y = c->GetRawYPredictions(1);
    NCDataMatrix<float> t1c1(6, 2, 0.0f);
    t1c1.AddVprimV(c->GetT()[1], m->GetCMatrices()[0][1], 1.0f);
    for (int i = 1; i <= 6; ++i)
        for (int k = 1; k <= 2; ++k)
            EXPECT_NEAR(t1c1[i][k], y[i][k], 1e-5f * std::max(1.0f, std::fabs(t1c1[i][k]))) << i << "," << k;
}

// The predicted Y of new observations after a components is the sum, over
// the first a score rows (predictive first, then orthogonal), of each row
// times the model's Y weights of that component, added in that order: the
// bits of the PLS form, for every count up to all components, also with
// fewer predictive components in use than fitted.
TEST(NCOPLSModel, PredictedYOfNewObservationsIsThePLSSumOfTheComponents)
{
    struct Case
    {
        const char* name;
        std::shared_ptr<XYProject> p;
        int steps, inUse, first, last;
    };
    const Case cases[] = {
        {"one predictive, two orthogonal", GasolineProject(), 3, 0, 51, 60},
        {"two predictive, one orthogonal", TwoResponseProject(40), 2, 0, 31, 40},
        {"one of two predictive in use", TwoResponseProject(40), 2, 1, 31, 40},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto m = Fitted(c.p, c.steps);
        if (c.inUse > 0)
            m->PrivateSetNumberOfComponents(c.inUse, true);
        ObservationInfoVector obs;
        for (int i = c.first; i <= c.last; ++i)
            obs.push_back(c.p->AddObservation({'y' + std::to_string(i)}));
        const auto d =
            c.p->Data(c.p->mX.GetRowSubMatrix(c.first, c.last), c.p->mY.GetRowSubMatrix(c.first, c.last), obs);
        const auto pred = std::dynamic_pointer_cast<NCOPLSPredictions>(m->Predict(d.get(), nullptr));
        ASSERT_TRUE(pred);
        const int A = m->GetComponents(), N = c.last - c.first + 1, M = c.p->mY.SizeColumns();
        ASSERT_EQ(A, pred->GetT().SizeRows());
        const NCDataMatrix<float> C = m->GetC();
        ASSERT_EQ(A, C.SizeRows());
        const NCDataMatrix<float>& T = pred->GetT();
        for (int a = 0; a <= A; ++a) {
            SCOPED_TRACE(a);
            const NCDataMatrix<float> Y = pred->GetRawYPredictions(a);
            ASSERT_EQ(N, Y.SizeRows());
            ASSERT_EQ(M, Y.SizeColumns());
            for (int n = 1; n <= N; ++n)
                for (int k = 1; k <= M; ++k) {
                    float y = 0.0f;
                    for (int b = 1; b <= a; ++b)
                        y = y + T[b][n] * C[b][k];
                    EXPECT_EQ(std::bit_cast<std::uint32_t>(y), std::bit_cast<std::uint32_t>(Y[n][k]))
                        << n << "," << k << ": " << y << " " << Y[n][k];
                }
        }
    }
}

// The "OPLS" 1 stream built entry by entry from the model's members: the PLS
// part first, then a directory of capacity 19 with entries 0 to 18 (the
// lists as a u32 count and matrix objects, the cross-validation record behind
// its light header "OPLSCVD" 1, the SS cache as int/float pairs in key order).
TEST(NCOPLSModel, StreamMatchesTheEntryTable)
{
    auto p = GasolineProject();
    auto o = NCOPLSModel::Create(1, p, nullptr);
    o->LoadWSData();
    for (int n = 1; n <= 3; ++n)
        ASSERT_TRUE(o->NextComponent(nullptr, true, true)) << n;
    ASSERT_GE(o->GetSSYAfterComp(2), 0.0f); // fills the cache
    const std::string bytes = Bytes(*o);
    const std::string head =
        std::string("zA\x02\x00", 4) + StreamEdit::Raw(std::uint16_t{19}) + StreamEdit::Raw(std::uint16_t{19});
    const std::size_t at = bytes.find(head);
    ASSERT_NE(std::string::npos, at);
    const StreamEdit::Record r = StreamEdit::Split(bytes, at);

    const auto list = [](const NCOPLSModel::MatrixList& l) {
        std::string s = StreamEdit::Raw(static_cast<std::uint32_t>(l.size()));
        for (const auto& m : l)
            s += StreamEdit::Relocate(StreamEdit::Bytes(m), 0, s.size());
        return s;
    };
    StreamEdit::Record golden;
    golden.mstrHead = r.mstrHead;
    golden.mnCapacity = 19;
    golden.mItems[0] = StreamEdit::Item(list(o->GetWMatrices()));
    golden.mItems[1] = StreamEdit::Item(list(o->GetPMatrices()));
    golden.mItems[2] = StreamEdit::Item(list(o->GetCMatrices()));
    golden.mItems[3] = StreamEdit::Item(list(o->GetTMatrices()));
    golden.mItems[4] = StreamEdit::Item(list(o->GetUMatrices()));
    std::string levels = StreamEdit::Raw(static_cast<std::uint32_t>(o->GetTCVSetsByLevel().size()));
    for (const auto& l : o->GetTCVSetsByLevel())
        levels += StreamEdit::Relocate(list(l), 0, levels.size());
    golden.mItems[5] = StreamEdit::Item(levels);
    golden.mItems[6] = StreamEdit::Item(list(o->GetToCVSets()));
    golden.mItems[7] = StreamEdit::Item(StreamEdit::Bytes(o->GetWo()));
    golden.mItems[8] = StreamEdit::Item(StreamEdit::Bytes(o->GetPo()));
    golden.mItems[9] = StreamEdit::Item(StreamEdit::Bytes(o->GetCo()));
    golden.mItems[10] = StreamEdit::Item(StreamEdit::Bytes(o->GetTo()));
    golden.mItems[11] = StreamEdit::Item(StreamEdit::Bytes(o->GetUo()));
    golden.mItems[12] = StreamEdit::Item(list(o->GetCVPredictionErrorsByRun()));
    std::ostringstream cvd(std::ios::binary);
    cvd << std::string("\x07\x00OPLSCVD\x01\x00", 11);
    ASSERT_TRUE(o->GetCVData().UnLoad(cvd));
    golden.mItems[13] = StreamEdit::Item(cvd.str());
    golden.mItems[14] = StreamEdit::Item(StreamEdit::Bytes(o->GetSSYVPredictive()));
    golden.mItems[15] = StreamEdit::Item(StreamEdit::Bytes(o->GetSSXPredictive()));
    golden.mItems[16] = StreamEdit::Item(StreamEdit::Bytes(o->GetSSYPredictive()));
    golden.mItems[17] = StreamEdit::Item(StreamEdit::Raw(std::int32_t{o->GetNumPredictive()}));
    std::string cache = StreamEdit::Raw(static_cast<std::uint32_t>(o->GetSSYAfterCompCache().size()));
    for (const auto& [k, v] : o->GetSSYAfterCompCache())
        cache += StreamEdit::Raw(std::int32_t{k}) + StreamEdit::Raw(v);
    golden.mItems[18] = StreamEdit::Item(cache);
    EXPECT_FALSE(o->GetSSYAfterCompCache().empty());
    EXPECT_EQ(3u, o->GetTMatrices().size());
    EXPECT_TRUE(r.mstrTail.empty());
    EXPECT_TRUE(bytes == golden.Write());
}

// Cross-validated prediction errors of a model fitted without
// cross-validation are refused with an error, not read past the runs.
TEST(NCOPLSModel, CrossValidatedErrorsOfAModelWithoutCrossValidation)
{
    const auto p = GasolineProject();
    NCModelOptions opt;
    opt.mbCrossValidate = false;
    auto m = NCOPLSModel::Create(1, p, &opt);
    m->LoadWSData();
    ASSERT_TRUE(m->NextComponent(nullptr, true, true));
    ASSERT_TRUE(m->NextComponent(nullptr, true, true));
    ASSERT_EQ(1, m->GetNumPredictive());
    ASSERT_EQ(2, m->GetComponents());
    ASSERT_TRUE(m->GetCVPredictionErrorsByRun().empty());
    for (int n : {1, 2, 3}) {
        SCOPED_TRACE(n);
        std::string text;
        try {
            m->GetRawCVPredictionErrors(n);
        } catch (const NCError& e) {
            text = e.Why(std::locale::classic());
        }
        EXPECT_EQ("Can not calculate cross validated prediction errors.\nNo cross validated model parameters are "
                  "available.",
                  text);
    }
}

// Observation groups that do not fit the rounds are not used: the model
// cross-validates with the default groups.
TEST(NCOPLSModel, GroupsOutsideTheRoundsAreNotUsed)
{
    using Groups = NCIntegralVector<int, -99>;
    Groups above(60), at(60);
    for (int i = 1; i <= 60; ++i) {
        above(i) = (i - 1) % 3;
        at(i) = (i - 1) % 3;
    }
    above(1) = 9;
    at(60) = 3;
    struct Case
    {
        const char* name;
        Groups obs;
    };
    const Case cases[] = {{"group above the rounds", above}, {"group at the rounds", at}};
    NCModelOptions o;
    o.miCVRounds = 3;
    const auto project = GasolineProject();
    const auto fit = [&](const Groups* pGroups) {
        auto m = NCOPLSModel::Create(1, project, &o);
        m->LoadWSData();
        if (pGroups)
            m->SetObservationCVGroups(pGroups, 3);
        for (int a = 1; a <= 2; ++a)
            EXPECT_TRUE(m->NextComponent(nullptr, true, true)) << a;
        return m;
    };
    const auto ref = fit(nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto m = fit(&c.obs);
        ASSERT_EQ(2, m->GetComponents());
        EXPECT_EQ(3, m->GetCVRounds());
        for (int a = 1; a <= 2; ++a) {
            EXPECT_NE(-99.0f, m->GetQ2(a)) << a;
            EXPECT_EQ(ref->GetQ2(a), m->GetQ2(a)) << a;
            EXPECT_EQ(ref->GetQ2Cum(a), m->GetQ2Cum(a)) << a;
        }
    }
}

// An X without variation has no eigenvalues: they stay missing.
TEST(NCOPLSModel, ZeroXKeepsTheEigenvaluesMissing)
{
    const auto g = GasolineProject();
    NCDataMatrix<float> X(60, 5, 0.0f);
    auto p = XYProject::Make(X, g->mY, 4);
    NCModelOptions o;
    o.mbCrossValidate = false;
    auto m = NCOPLSModel::Create(1, p, &o);
    m->LoadWSData();
    UserCommSwitcher<Quiet> quiet;
    m->NextComponent(nullptr, true, true);
    ASSERT_EQ(1, m->GetComponents());
    for (int a = 1; a <= m->GetComponents(); ++a)
        EXPECT_EQ(-99.0f, m->GetEigenValue(a)) << a;
}

// Stored cross-validation data of fewer groups than the rounds: new
// observations are predicted, without cross-validated scores.
TEST(NCOPLSModel, FewerStoredGroupsThanRoundsGiveNoCrossValidatedScores)
{
    const auto p = GasolineProject();
    const auto o = Fitted(p, 2);
    ASSERT_EQ(7, o->GetCVRounds());
    const std::string bytes = Bytes(*o);
    const std::size_t at = bytes.find(std::string("zA\x02\x00", 4) + StreamEdit::Raw(std::uint16_t{19}));
    ASSERT_NE(std::string::npos, at);
    StreamEdit::Record r = StreamEdit::Split(bytes, at);
    OPLSCrossvalidationData cv = o->GetCVData();
    ASSERT_EQ(7u, cv.mWLists.size());
    for (auto* l : {&cv.mWLists, &cv.mPLists, &cv.mCLists})
        l->resize(3);
    for (auto* l : {&cv.mWo, &cv.mPo, &cv.mCo})
        l->resize(3);
    std::ostringstream cvd(std::ios::binary);
    cvd << std::string("\x07\x00OPLSCVD\x01\x00", 11);
    ASSERT_TRUE(cv.UnLoad(cvd));
    r.mItems[13] = StreamEdit::Item(cvd.str());
    auto back = NCOPLSModel::Create(1, p, nullptr);
    ASSERT_TRUE(StreamEdit::ReadBytes(r.Write(), static_cast<UStreamBase&>(*back)));
    ASSERT_EQ(3u, back->GetCVData().mWLists.size());
    ObservationInfoVector obs;
    for (int i = 1; i <= 5; ++i)
        obs.push_back(p->AddObservation({'c' + std::to_string(i)}));
    const auto d = p->Data(p->mX.GetRowSubMatrix(1, 5), p->mY.GetRowSubMatrix(1, 5), obs);
    std::shared_ptr<NCOPLSPredictions> pred;
    ASSERT_NO_THROW(pred = std::dynamic_pointer_cast<NCOPLSPredictions>(back->Predict(d.get(), nullptr)));
    ASSERT_TRUE(pred);
    EXPECT_EQ(2, pred->GetComponents());
    EXPECT_EQ(nullptr, pred->GetTCVSet(1));
    // The model's own predictions stay as the fitted model's.
    const auto ref = std::dynamic_pointer_cast<NCOPLSPredictions>(o->Predict(d.get(), nullptr));
    const NCDataMatrix<float> y = pred->GetRawYPredictions(2), yref = ref->GetRawYPredictions(2);
    for (int i = 1; i <= 5; ++i)
        EXPECT_EQ(yref[i][1], y[i][1]) << i;
}

// Stored cross-validation data where one group holds fewer orthogonal
// components than the model contradict the model: predicting from them is
// an internal error, not cross-validated scores of fewer components.
TEST(NCOPLSModel, AGroupWithFewerStoredOrthogonalComponentsIsAnInternalError)
{
    const auto p = GasolineProject();
    const auto o = Fitted(p, 3);
    const int O = o->SizeOrthogonalComponents();
    ASSERT_GE(O, 1);
    const std::string bytes = Bytes(*o);
    const std::size_t at = bytes.find(std::string("zA\x02\x00", 4) + StreamEdit::Raw(std::uint16_t{19}));
    ASSERT_NE(std::string::npos, at);
    const StreamEdit::Record r = StreamEdit::Split(bytes, at);
    const int R = o->GetCVRounds();
    ASSERT_EQ(static_cast<std::size_t>(R), o->GetCVData().mWo.size());
    ObservationInfoVector obs;
    for (int i = 1; i <= 5; ++i)
        obs.push_back(p->AddObservation({'g' + std::to_string(i)}));
    const auto d = p->Data(p->mX.GetRowSubMatrix(1, 5), p->mY.GetRowSubMatrix(1, 5), obs);
    for (const int cut : {0, O - 1}) {
        SCOPED_TRACE(cut);
        OPLSCrossvalidationData cv = o->GetCVData();
        ASSERT_EQ(O, cv.mWo[1].SizeRows());
        for (auto* l : {&cv.mWo, &cv.mPo, &cv.mCo})
            (*l)[1] = cut == 0 ? NCDataMatrix<float>(0, (*l)[1].SizeColumns()) : (*l)[1].GetRowSubMatrix(1, cut);
        std::ostringstream cvd(std::ios::binary);
        cvd << std::string("\x07\x00OPLSCVD\x01\x00", 11);
        ASSERT_TRUE(cv.UnLoad(cvd));
        StreamEdit::Record e = r;
        e.mItems[13] = StreamEdit::Item(cvd.str());
        auto back = NCOPLSModel::Create(1, p, nullptr);
        ASSERT_TRUE(StreamEdit::ReadBytes(e.Write(), static_cast<UStreamBase&>(*back)));
        ASSERT_EQ(cut, back->GetCVData().mWo[1].SizeRows());
        EXPECT_THROW(back->Predict(d.get(), nullptr), PreconditionViolation);
        // So is making the model present its orthogonal components again.
        back->SetNumberOfComponents(1);
        EXPECT_THROW(
            {
                for (int a = 2; a <= o->GetComponents(); ++a)
                    back->NextComponent(nullptr, true, true);
            },
            PreconditionViolation);
    }
    // The stored data as they are predict with cross-validated scores.
    const auto pred = std::dynamic_pointer_cast<NCOPLSPredictions>(o->Predict(d.get(), nullptr));
    ASSERT_TRUE(pred);
    ASSERT_NE(nullptr, pred->GetTCVSet(1));
    EXPECT_EQ(R, pred->GetTCVSet(1)->SizeRows());
}

namespace
{
// The model's bytes with entries of the directory of the older kind
// replaced by the given items.
std::string WithOPLSEntries(const std::string& bytes, const std::map<std::uint16_t, std::string>& items)
{
    const std::size_t at = bytes.find(std::string("zA\x02\x00", 4) + StreamEdit::Raw(std::uint16_t{19}));
    EXPECT_NE(std::string::npos, at);
    StreamEdit::Record r = StreamEdit::Split(bytes, at);
    for (const auto& [id, item] : items)
        r.mItems[id] = StreamEdit::Item(item);
    return r.WriteMovingTail();
}

// The model's bytes with the cross-validation record (entry 13) replaced by cv.
std::string WithCVData(const std::string& bytes, const OPLSCrossvalidationData& cv)
{
    std::ostringstream cvd(std::ios::binary);
    cvd << std::string("\x07\x00OPLSCVD\x01\x00", 11);
    EXPECT_TRUE(cv.UnLoad(cvd));
    return WithOPLSEntries(bytes, {{13, cvd.str()}});
}

// Stored lists of matrices, each a u32 count and the matrices, after a u32
// count of the lists when bCounted; written as one item, as the model
// writes them.
std::string ListBytes(const std::vector<std::vector<NCDataMatrix<float>>>& lists, bool bCounted)
{
    std::ostringstream os(std::ios::binary);
    if (bCounted)
        os << StreamEdit::Raw(static_cast<std::uint32_t>(lists.size()));
    for (const auto& list : lists) {
        os << StreamEdit::Raw(static_cast<std::uint32_t>(list.size()));
        for (const auto& M : list)
            os << M;
    }
    return os.str();
}

// Both matrices hold the same values.
void ExpectSame(const NCDataMatrix<float>& a, const NCDataMatrix<float>& b)
{
    ASSERT_EQ(a.SizeRows(), b.SizeRows());
    ASSERT_EQ(a.SizeColumns(), b.SizeColumns());
    for (int i = 1; i <= a.SizeRows(); ++i)
        for (int j = 1; j <= a.SizeColumns(); ++j)
            ASSERT_EQ(a[i][j], b[i][j]) << i << "," << j;
}

// The model's bytes with entry id of the projection part's directory
// replaced by the bytes of item.
std::string WithProjectionEntry(const std::string& bytes, std::uint16_t id, const std::string& item)
{
    const std::size_t at = bytes.find(std::string("zA\x02\x00", 4) + StreamEdit::Raw(std::uint16_t{28}));
    EXPECT_NE(std::string::npos, at);
    StreamEdit::Record r = StreamEdit::Split(bytes, at);
    r.mItems[id] = StreamEdit::Item(item);
    return r.WriteMovingTail();
}
} // namespace

// A stored model whose cross-validation record holds no groups, though
// cross-validation is on: the next orthogonal component is fitted without
// cross-validation, as the model without the record would be, and adds no
// cross-validated results.
TEST(NCOPLSModel, AStoredModelWithoutGroupDataFitsOnWithoutCrossValidation)
{
    const auto p = GasolineProject();
    const auto o = Fitted(p, 1);
    ASSERT_EQ(1, o->GetComponents());
    ASSERT_FALSE(o->GetCVData().mWLists.empty());
    auto back = NCOPLSModel::Create(1, p, nullptr);
    ASSERT_TRUE(
        StreamEdit::ReadBytes(WithCVData(Bytes(*o), OPLSCrossvalidationData()), static_cast<UStreamBase&>(*back)));
    ASSERT_TRUE(back->GetCVData().mWLists.empty());
    const std::size_t runs = back->GetCVPredictionErrorsByRun().size();
    EXPECT_TRUE(back->NextComponent(nullptr, true, true));
    ASSERT_TRUE(o->NextComponent(nullptr, true, true));
    ASSERT_EQ(2, back->GetComponents());
    EXPECT_EQ(1, back->SizeOrthogonalComponents());
    EXPECT_EQ(runs, back->GetCVPredictionErrorsByRun().size());
    EXPECT_EQ(1u, back->GetTCVSetsByLevel().size());
    const NCDataMatrix<float> T = back->GetT(), Tref = o->GetT();
    for (int i = 1; i <= 60; ++i)
        EXPECT_NEAR(Tref[2][i], T[2][i], 1e-4f * std::max(1.0f, std::fabs(Tref[2][i]))) << i;
    // The X residuals after the predictive block are still the block's.
    const NCDataMatrix<float> E1 = back->GetRawXResiduals(1), E1ref = o->GetRawXResiduals(1);
    for (int i = 1; i <= 60; i += 11)
        EXPECT_NEAR(E1ref[i][3], E1[i][3], 1e-4f) << i;
}

// A missing cumulative Q2 of the previous component leaves the next
// component's Q2 missing, not the difference from -99; the cumulative Q2 of
// the new component is the run's.
TEST(NCOPLSModel, AMissingCumulativeQ2GivesTheNextComponentAMissingQ2)
{
    const auto p = GasolineProject();
    const auto o = Fitted(p, 1);
    ASSERT_EQ(1, o->GetComponents());
    NCDataVector<float> cum(1, -99.0f);
    auto back = NCOPLSModel::Create(1, p, nullptr);
    ASSERT_TRUE(StreamEdit::ReadBytes(WithProjectionEntry(Bytes(*o), 9, StreamEdit::Bytes(cum)),
                                      static_cast<UStreamBase&>(*back)));
    ASSERT_EQ(-99.0f, back->GetQ2Cum(1));
    ASSERT_TRUE(back->NextComponent(nullptr, true, true));
    ASSERT_TRUE(o->NextComponent(nullptr, true, true));
    ASSERT_EQ(2, back->GetComponents());
    EXPECT_EQ(-99.0f, back->GetQ2(2));
    EXPECT_NEAR(o->GetQ2Cum(2), back->GetQ2Cum(2), 1e-4);
    EXPECT_NE(-99.0f, back->GetQ2Cum(2));
}

// Stored cross-validation data where the last group's model holds fewer
// predictive components than the model contradict the model: predicting
// from them is an internal error, not a cross-validated score set short of
// that group's row.
TEST(NCOPLSModel, AGroupWithFewerStoredPredictiveComponentsIsAnInternalError)
{
    const auto p = GasolineProject();
    const auto o = Fitted(p, 2);
    const int R = o->GetCVRounds();
    ASSERT_EQ(1, o->SizePredictiveComponents());
    OPLSCrossvalidationData cv = o->GetCVData();
    ASSERT_EQ(static_cast<std::size_t>(R), cv.mWLists.size());
    for (auto* l : {&cv.mWLists, &cv.mPLists, &cv.mCLists})
        for (NCDataMatrix<float>& M : l->back())
            M = NCDataMatrix<float>(0, M.SizeColumns());
    auto back = NCOPLSModel::Create(1, p, nullptr);
    ASSERT_TRUE(StreamEdit::ReadBytes(WithCVData(Bytes(*o), cv), static_cast<UStreamBase&>(*back)));
    ObservationInfoVector obs;
    for (int i = 1; i <= 5; ++i)
        obs.push_back(p->AddObservation({'w' + std::to_string(i)}));
    const auto d = p->Data(p->mX.GetRowSubMatrix(1, 5), p->mY.GetRowSubMatrix(1, 5), obs);
    EXPECT_THROW(back->Predict(d.get(), nullptr), PreconditionViolation);
    // So is making the model present a number of components.
    // Taking the stored component back in forms its sums of squares.
    EXPECT_THROW(back->NextComponent(nullptr, true, true), PreconditionViolation);
    const auto pred = std::dynamic_pointer_cast<NCOPLSPredictions>(o->Predict(d.get(), nullptr));
    ASSERT_TRUE(pred);
    ASSERT_NE(nullptr, pred->GetTCVSet(1));
    EXPECT_EQ(R, pred->GetTCVSet(1)->SizeRows());
}

// A count past the cross-validated levels (here a component fitted on a
// stored model without group data) has no cross-validated sets: the sets of
// the one-component model would pass for the two-component model's.
// Lowered again, the cross-validated count has its sets back.
TEST(NCOPLSModel, ACountPastTheCrossValidatedLevelsHasNoCrossValidatedSets)
{
    const auto p = GasolineProject();
    const auto o = Fitted(p, 1);
    auto back = NCOPLSModel::Create(1, p, nullptr);
    ASSERT_TRUE(
        StreamEdit::ReadBytes(WithCVData(Bytes(*o), OPLSCrossvalidationData()), static_cast<UStreamBase&>(*back)));
    ASSERT_NE(nullptr, back->GetTCVSet(1));
    const NCDataMatrix<float> one = *back->GetTCVSet(1);
    ASSERT_TRUE(back->NextComponent(nullptr, true, true));
    ASSERT_EQ(2, back->GetComponents());
    ASSERT_EQ(1u, back->GetTCVSetsByLevel().size());
    EXPECT_EQ(0, back->SizeTCVSets());
    EXPECT_EQ(nullptr, back->GetTCVSet(1));
    EXPECT_EQ(0, back->GetPCVSet(1, TriState::No).SizeRows());
    EXPECT_EQ(0, back->GetWCVSet(1, TriState::No).SizeRows());

    back->SetNumberOfComponents(1);
    ASSERT_EQ(1, back->GetComponents());
    ASSERT_EQ(1, back->SizeTCVSets());
    ASSERT_NE(nullptr, back->GetTCVSet(1));
    ExpectSame(one, *back->GetTCVSet(1));
}

// A stored level or run without the score set of a component: that
// component has no cross-validated scores and every other keeps its own
// set in its place.
TEST(NCOPLSModel, AComponentWithoutAStoredScoreSetHasNoneAndTheOthersKeepTheirPlaces)
{
    const auto p = GasolineProject();
    const auto o = Fitted(p, 2);
    ASSERT_EQ(1, o->SizePredictiveComponents());
    ASSERT_EQ(2, o->SizeTCVSets());
    const auto& levels = o->GetTCVSetsByLevel();
    const auto& runs = o->GetToCVSets();
    ASSERT_EQ(2u, levels.size());
    ASSERT_EQ(2u, runs.size());
    const std::string levelsWithoutTheSecond = ListBytes({levels[0], {}}, true);
    struct Case
    {
        const char* name;
        std::uint16_t entry;
        std::string item;
        int missing;
    };
    const Case cases[] = {{"predictive set of the second level", 5, levelsWithoutTheSecond, 1},
                          {"set of the orthogonal run", 6, ListBytes({{runs[0]}}, false), 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto back = NCOPLSModel::Create(1, p, nullptr);
        ASSERT_TRUE(
            StreamEdit::ReadBytes(WithOPLSEntries(Bytes(*o), {{c.entry, c.item}}), static_cast<UStreamBase&>(*back)));
        back->SetNumberOfComponents(1);
        ASSERT_TRUE(back->NextComponent(nullptr, true, true));
        ASSERT_EQ(2, back->GetComponents());
        ASSERT_EQ(2, back->SizeTCVSets());
        for (int a = 1; a <= 2; ++a) {
            SCOPED_TRACE(a);
            if (a == c.missing) {
                EXPECT_EQ(nullptr, back->GetTCVSet(a));
            } else {
                ASSERT_NE(nullptr, back->GetTCVSet(a));
                ExpectSame(*o->GetTCVSet(a), *back->GetTCVSet(a));
            }
        }
    }
}

// A group whose stored data lack the level of the count in use has a
// missing row in that level's loading sets; the other groups' rows, and the
// group's orthogonal loadings, are their own.
TEST(NCOPLSModel, AGroupWithoutTheStoredLevelHasMissingLoadingRows)
{
    const auto p = GasolineProject();
    const auto o = Fitted(p, 2);
    const int R = o->GetCVRounds();
    OPLSCrossvalidationData cv = o->GetCVData();
    ASSERT_EQ(static_cast<std::size_t>(R), cv.mPLists.size());
    ASSERT_EQ(2u, cv.mPLists.back().size());
    cv.mPLists.back().resize(1);
    auto back = NCOPLSModel::Create(1, p, nullptr);
    ASSERT_TRUE(StreamEdit::ReadBytes(WithCVData(Bytes(*o), cv), static_cast<UStreamBase&>(*back)));
    back->SetNumberOfComponents(1);
    ASSERT_TRUE(back->NextComponent(nullptr, true, true));
    ASSERT_EQ(2, back->GetComponents());
    for (int a = 1; a <= 2; ++a) {
        SCOPED_TRACE(a);
        const NCDataMatrix<float> P = back->GetPCVSet(a, TriState::No), ref = o->GetPCVSet(a, TriState::No);
        ASSERT_EQ(R, P.SizeRows());
        ASSERT_EQ(ref.SizeColumns(), P.SizeColumns());
        for (int j = 1; j <= P.SizeColumns(); ++j) {
            EXPECT_EQ(a == 1 ? -99.0f : ref[R][j], P[R][j]) << j;
            for (int g = 1; g < R; ++g)
                ASSERT_EQ(ref[g][j], P[g][j]) << g << "," << j;
        }
    }
}

// Stored orthogonal loadings of one group with another width than the
// model's contradict the model: presenting the components that use them is
// an internal error, not a set with a missing row.
TEST(NCOPLSModel, AGroupWithLoadingsOfAnotherWidthIsAnInternalError)
{
    const auto p = GasolineProject();
    const auto o = Fitted(p, 2);
    OPLSCrossvalidationData cv = o->GetCVData();
    ASSERT_EQ(1, cv.mPo[1].SizeRows());
    cv.mPo[1] = NCDataMatrix<float>(1, cv.mPo[1].SizeColumns() - 1, 0.5f);
    auto back = NCOPLSModel::Create(1, p, nullptr);
    ASSERT_TRUE(StreamEdit::ReadBytes(WithCVData(Bytes(*o), cv), static_cast<UStreamBase&>(*back)));
    back->SetNumberOfComponents(1);
    EXPECT_THROW(back->NextComponent(nullptr, true, true), PreconditionViolation);
}

// A stored table of the residual sums of squares per X variable whose width
// is not the model's contradicts the model: forming the sums of squares is
// an internal error, not a fresh table that drops the sums before the first
// component.
TEST(NCOPLSModel, AStoredVariableSumOfSquaresTableOfAnotherWidthIsAnInternalError)
{
    const auto p = GasolineProject();
    const auto o = Fitted(p, 1);
    const int K = p->mX.SizeColumns();
    auto back = NCOPLSModel::Create(1, p, nullptr);
    const std::string narrow = StreamEdit::Bytes(NCDataMatrix<float>(2, K - 1, 1.0f));
    ASSERT_TRUE(StreamEdit::ReadBytes(WithProjectionEntry(Bytes(*o), 7, narrow), static_cast<UStreamBase&>(*back)));
    back->SetNumberOfComponents(0);
    ASSERT_EQ(0, back->GetComponents());
    const NCDataMatrix<float> T = back->GetT();
    const NCDataMatrix<float> SSVarX = back->GetSSVarX();
    const NCDataVector<float> TMax = back->GetTMax();
    // Taking the stored component back in forms its sums of squares. The
    // model stops as it was: its scores and sums of squares stay those of
    // the count it keeps.
    EXPECT_THROW(back->NextComponent(nullptr, true, true), PreconditionViolation);
    EXPECT_EQ(0, back->GetComponents());
    EXPECT_EQ(T.SizeRows(), back->GetT().SizeRows());
    EXPECT_EQ(TMax.Size(), back->GetTMax().Size());
    ASSERT_EQ(SSVarX.SizeRows(), back->GetSSVarX().SizeRows());
    ASSERT_EQ(SSVarX.SizeColumns(), back->GetSSVarX().SizeColumns());
    for (int r = 1; r <= SSVarX.SizeRows(); ++r)
        for (int c = 1; c <= SSVarX.SizeColumns(); ++c)
            EXPECT_EQ(SSVarX[r][c], back->GetSSVarX()[r][c]) << r << "," << c;
}

// The Q2 of the predictive block, formed here from the cross-validated
// errors of its run and Y (1 - PRESS / SS, overall and per response), is
// spread evenly over the A components: Q/A each, k·Q/A cumulated; an
// orthogonal component's cumulative Q2 is that of its own run.
TEST(NCOPLSModel, TheBlocksQ2IsItsRunsQ2SpreadEvenly)
{
    const auto p = TwoResponseProject(30);
    const NCDataMatrix<float> Y = p->mY;
    auto m = NCOPLSModel::Create(1, p, nullptr);
    m->LoadWSData();
    ASSERT_TRUE(m->NextComponent(nullptr, true, true));
    ASSERT_TRUE(m->NextComponent(nullptr, true, true));
    const int A = m->GetNumPredictive();
    ASSERT_GE(A, 2);
    ASSERT_EQ(A + 1, m->GetComponents());
    const auto& runs = m->GetCVPredictionErrorsByRun();
    ASSERT_EQ(2u, runs.size());
    // 1 - PRESS / SS of the run's errors over the columns [first, last].
    const auto q2 = [&](const NCDataMatrix<float>& E, int first, int last) {
        double press = 0.0, ss = 0.0;
        for (int i = 1; i <= Y.SizeRows(); ++i)
            for (int j = first; j <= last; ++j) {
                press += static_cast<double>(E[i][j]) * E[i][j];
                ss += static_cast<double>(Y[i][j]) * Y[i][j];
            }
        return 1.0 - press / ss;
    };
    const double Q = q2(runs[0], 1, 2);
    ASSERT_GT(Q, 0.1);
    ASSERT_NE(nullptr, m->GetQ2VY());
    ASSERT_NE(nullptr, m->GetQ2VYCum());
    for (int k = 1; k <= A; ++k) {
        SCOPED_TRACE(k);
        EXPECT_NEAR(Q / A, m->GetQ2(k), 1e-5);
        EXPECT_NEAR(Q * k / A, m->GetQ2Cum(k), 1e-5);
        for (int j = 1; j <= 2; ++j) {
            const double q = q2(runs[0], j, j);
            EXPECT_NEAR(q / A, (*m->GetQ2VY())[k][j], 1e-5) << j;
            EXPECT_NEAR(q * k / A, (*m->GetQ2VYCum())[k][j], 1e-5) << j;
        }
    }
    EXPECT_NEAR(q2(runs[1], 1, 2), m->GetQ2Cum(A + 1), 1e-5);
}
