#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <cmath>
#include <locale>
#include <sstream>
#include <vector>

#include "GasolinePLSFixture.h"
#include "ModelTestData.h"
#include "ProjectionTestModel.h"
#include "StreamEdit.h"
#include "XYTestProject.h"
#include "nc/dataset/CreateBatchLevelInfo.h"
#include "nc/mat/kernels/PLSPrediction.h"
#include "nc/mat/ThreadingControl.h"
#include "nc/model/ModelInfo.h"
#include "nc/model/PLSModel.h"
#include "nc/model/PLSPredictions.h"
#include "nc/util/NCError.h"
#include "nc/util/ncprogr.h"
#include "nc/workset/BlockPipe.h"
#include "nc/workset/PSPipe.h"
#include "nc/workset/PipeFront.h"
#include "nc/workset/ScaleSegment.h"
#include "utl/Precondition.h"
#include "utl/UserComm.h"

namespace kr_test_PLSModelTest
{

using ModelTestData::Row;

namespace
{
constexpr float kMis = -99.0f;

using Gasoline = GasolinePLSFixture;

// The two-component PLS model of the 50 training rows of
// pls_prediction_ystats.txt (results kept scaled) and its predictions of the
// 10 new rows.
struct NewGasolineRows
{
    std::map<std::string, std::vector<Row>> ref = ModelTestData::ReadTagged("pls_prediction_ystats.txt");
    std::shared_ptr<XYProject> p;
    std::shared_ptr<NCPLSModel> m;
    std::shared_ptr<PredictivePredictions> pred;

    static NCDataMatrix<float> Column(const Row& r)
    {
        NCDataMatrix<float> M(static_cast<int>(r.size()), 1);
        for (size_t i = 0; i < r.size(); ++i)
            M(static_cast<int>(i) + 1, 1, static_cast<float>(r[i]));
        return M;
    }
    // The model's limit level and its confidence level.
    explicit NewGasolineRows(float fLimitLevel = 0.95f, float fConfidenceLevel = 0.95f)
    {
        p = XYProject::Make(ModelTestData::ToMatrix(ref["X"]), Column(ref["y"][0]));
        NCModelOptions o;
        o.mbKeepScaled = true;
        o.mbBackTransform = false;
        o.mfConfidenceLevel = fLimitLevel;
        o.mfSecondConfidenceLevel = fConfidenceLevel;
        m = NCPLSModel::Create(1, p, &o, true);
        m->LoadWSData();
        EXPECT_TRUE(m->NextComponent(nullptr, true, true));
        EXPECT_TRUE(m->NextComponent(nullptr, true, true));
        ObservationInfoVector obs;
        for (int i = 1; i <= 10; ++i)
            obs.push_back(p->AddObservation({'n' + std::to_string(i)}));
        const auto d = p->Data(ModelTestData::ToMatrix(ref["Xnew"]), Column(ref["ynew"][0]), obs);
        pred = std::dynamic_pointer_cast<PredictivePredictions>(m->Predict(d.get(), nullptr));
    }
};

std::string Bytes(const UStreamBase& o)
{
    return StreamEdit::Bytes(o);
}

struct SinkRecorder : MuteInformUserComm
{
    std::vector<std::string> mFatal, mInform;
    void FatalError(const UserCommMessage& m, const UserCommMessage&) override
    {
        mFatal.push_back(m.ToString(std::locale::classic()));
    }
    void InformUser(const UserCommMessage& m, const UserCommMessage&, unsigned) override
    {
        mInform.push_back(m.ToString(std::locale::classic()));
    }
};

// Answers every yes/no question with miAnswer and keeps, for each question
// and report, its caption as "context|text".
struct ScriptedSink : MuteInformUserComm
{
    int miAnswer = 1;
    std::vector<std::string> mQuestions, mFatalCaptions, mInformCaptions;
    static std::string Caption(const UserCommMessage& c)
    {
        const ExceptionMessageList& l = c.GetMessages();
        return l.empty() ? std::string() : l[0].GetContext() + "|" + l[0].GetSingle();
    }
    using MuteInformUserComm::AskUserYesNo;
    int AskUserYesNo(const UserCommMessage&, const UserCommMessage& caption, int) override
    {
        mQuestions.push_back(Caption(caption));
        return miAnswer;
    }
    void FatalError(const UserCommMessage&, const UserCommMessage& caption) override
    {
        mFatalCaptions.push_back(Caption(caption));
    }
    void InformUser(const UserCommMessage&, const UserCommMessage& caption, unsigned) override
    {
        mInformCaptions.push_back(Caption(caption));
    }
};

// The text of the NCError that f throws, "no error" when it throws none.
std::string ErrorText(const std::function<void()>& f)
{
    try {
        f();
    } catch (const NCError& e) {
        return e.Why(std::locale::classic());
    }
    return std::string("no error");
}

// A batch-level recipe holding one item of the given kind.
std::shared_ptr<const CreateBatchLevelInfo> BatchLevelRecipe(BatchLevelComponent::EType eType)
{
    auto p = std::make_shared<CreateBatchLevelInfo>();
    BatchLevelComponent c;
    c.meType = eType;
    p->mvComponents = {c};
    return p;
}

// Ten rows of K X terms and one y that follows the first term.
std::shared_ptr<XYProject> TenRowProject(int K)
{
    NCDataMatrix<float> X(10, K), Y(10, 1);
    for (int i = 1; i <= 10; ++i) {
        for (int k = 1; k <= K; ++k)
            X(i, k, std::sin(static_cast<float>(i * 3 + k * 7)));
        Y(i, 1, std::cos(static_cast<float>(i)) + X[i][1]);
    }
    return XYProject::Make(X, Y);
}
} // namespace

// Against R pls (oscorespls, no centring or scaling inside): scores,
// loadings, weights, Y weights, coefficients, fitted y, R2X and R2Y up to
// the sign of each component; Q2 and the cross-validated predictions of the
// first component with seven interleaved segments.
// While the fit holds its Y block, the residuals of each component (what the
// model description asks for after every component) are formed from it: the
// workset is not read back from the project, and the values are those of a
// model read from its stream, which reads the workset.
TEST(NCPLSModel, FittedModelFormsYResidualsWithoutReadingTheWorkset)
{
    const std::uint64_t before = NCPLSModel::WorksetYReads();
    Gasoline g(3);
    std::vector<NCDataMatrix<float>> held;
    for (int a = 0; a <= 3; ++a)
        held.push_back(g.pModel->GetYResiduals(a, false, false, TriState::No));
    EXPECT_EQ(NCPLSModel::WorksetYReads(), before);

    auto back = NCPLSModel::Create(1, g.pProject, nullptr, false);
    ASSERT_TRUE(StreamEdit::ReadBytes(Bytes(*g.pModel), static_cast<UStreamBase&>(*back)));
    ASSERT_FALSE(back->HasCore());
    for (int a = 0; a <= 3; ++a) {
        SCOPED_TRACE(a);
        const NCDataMatrix<float> r = back->GetYResiduals(a, false, false, TriState::No);
        const NCDataMatrix<float>& h = held[static_cast<std::size_t>(a)];
        ASSERT_EQ(r.SizeRows(), h.SizeRows());
        for (int i = 1; i <= r.SizeRows(); ++i)
            EXPECT_EQ(r[i][1], h[i][1]) << i;
    }
    EXPECT_GT(NCPLSModel::WorksetYReads(), before);
}

// Raw residuals that must be rebuilt from the workset name the residuals
// when the project has no preprocessed data for the model.
TEST(NCPLSModel, RawResidualsWithoutWorksetDataNameTheResiduals)
{
    Gasoline g(2);
    auto back = NCPLSModel::Create(1, g.pProject, nullptr, false);
    ASSERT_TRUE(StreamEdit::ReadBytes(Bytes(*g.pModel), static_cast<UStreamBase&>(*back)));
    ASSERT_FALSE(back->HasCore());
    g.pProject->mbNoData = true;
    for (int a = 1; a <= 2; ++a) {
        SCOPED_TRACE(a);
        EXPECT_EQ(ErrorText([&] { back->GetRawYResiduals(a); }), "Model residuals could not be loaded.");
        EXPECT_EQ(ErrorText([&] { back->GetRawXResiduals(a); }), "Model residuals could not be loaded.");
    }
}

// Gives model 1 a pipe that scales Y by 2, so that its residuals are
// unscaled on the way out.
void ScaleYByTwo(Gasoline& g)
{
    const auto term = [&](int k) {
        return ColumnTerm(NCUIntVector({g.pProject->mVarIDs[k]}), TermLagInfoVector(), nullptr);
    };
    const int K = g.pProject->mVarIDs.Size() - 1;
    auto pX = std::make_unique<BlockPipe>(*g.pProject);
    ColumnTerms xTerms;
    for (int k = 1; k <= K; ++k)
        xTerms.AppendTerm(term(k));
    pX->SetPipeFront(std::make_unique<PipeFront>(xTerms));
    auto pY = std::make_unique<BlockPipe>(*g.pProject);
    ColumnTerms yTerms;
    yTerms.AppendTerm(term(K + 1));
    pY->SetPipeFront(std::make_unique<PipeFront>(yTerms));
    auto scale = std::make_unique<ScaleSegment>(g.pProject, ScaleSegment::SingleTermScaler);
    scale->AddScale(std::make_unique<ColumnTerm>(term(K + 1)), 2.0f, 0.0f);
    pY->AddPipeSegment(std::move(scale));
    g.pProject->mPipes[1] = PSPipe::Create(*g.pProject, std::move(pX), std::move(pY), 1, 0, nullptr);
}

// The residuals in data units that the model descriptor pools, formed with
// the Y data read once, are bit for bit those of GetYResiduals one component
// at a time; an empty range hands nothing.
TEST(NCPLSModel, UnscaledYResidualsOfEveryComponentFromOneRead)
{
    Gasoline g(3);
    ScaleYByTwo(g);
    std::vector<int> seen;
    g.pModel->ForEachUnscaledYResiduals(0, 3, [&](int a, const NCDataMatrix<float>& E) {
        SCOPED_TRACE(a);
        seen.push_back(a);
        const NCDataMatrix<float> one = g.pModel->GetYResiduals(a, true, true, TriState::No);
        ASSERT_EQ(E.SizeRows(), one.SizeRows());
        ASSERT_EQ(E.SizeColumns(), one.SizeColumns());
        EXPECT_EQ(E.GetNumMisVal(), one.GetNumMisVal());
        for (int i = 1; i <= E.SizeRows(); ++i)
            EXPECT_EQ(E[i][1], one[i][1]) << i;
    });
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3}));
    seen.clear();
    g.pModel->ForEachUnscaledYResiduals(2, 1, [&](int a, const NCDataMatrix<float>&) { seen.push_back(a); });
    EXPECT_TRUE(seen.empty());
}

// The residuals are formed in place for one component count after another:
// a range that starts past 0 still holds every earlier component, and a
// matrix (or a row) the callback keeps is not overwritten by later counts.
TEST(NCPLSModel, UnscaledYResidualsOfAnyRangeAndKeptCopiesStayApart)
{
    Gasoline g(3);
    ScaleYByTwo(g);
    const NCPLSModel& m = *g.pModel;
    const struct
    {
        int first, last;
    } ranges[] = {{0, 3}, {2, 3}, {3, 3}, {1, 2}, {0, 0}};
    for (const auto& range : ranges) {
        SCOPED_TRACE(::testing::Message() << range.first << ".." << range.last);
        std::vector<NCDataMatrix<float>> kept;
        std::vector<NCDataVector<float>> keptRows;
        m.ForEachUnscaledYResiduals(range.first, range.last, [&](int, const NCDataMatrix<float>& E) {
            kept.push_back(E);
            keptRows.push_back(E[1]);
        });
        ASSERT_EQ(static_cast<int>(kept.size()), range.last - range.first + 1);
        for (int a = range.first; a <= range.last; ++a) {
            SCOPED_TRACE(a);
            const NCDataMatrix<float> one = m.GetYResiduals(a, true, true, TriState::No);
            const NCDataMatrix<float>& E = kept[static_cast<size_t>(a - range.first)];
            ASSERT_EQ(E.SizeRows(), one.SizeRows());
            ASSERT_EQ(E.SizeColumns(), one.SizeColumns());
            EXPECT_EQ(E.GetNumMisVal(), one.GetNumMisVal());
            int iDiffering = 0;
            for (int i = 1; i <= E.SizeRows(); ++i)
                for (int k = 1; k <= E.SizeColumns(); ++k)
                    iDiffering += std::bit_cast<std::uint32_t>(E[i][k]) != std::bit_cast<std::uint32_t>(one[i][k]);
            EXPECT_EQ(iDiffering, 0);
            const NCDataVector<float>& row = keptRows[static_cast<size_t>(a - range.first)];
            EXPECT_EQ(std::memcmp(row.GetBuffer() + 1, one[1].GetBuffer() + 1, sizeof(float) * row.Size()), 0);
        }
    }
}

TEST(NCPLSModel, GasolineAgainstRPls)
{
    Gasoline g;
    const NCPLSModel& m = *g.pModel;
    ASSERT_EQ(3, m.GetComponents());
    const NCDataMatrix<float> T = m.GetT(), P = m.GetP(TriState::No), W = m.GetW(TriState::No), C = m.GetC();
    for (int a = 1; a <= 3; ++a) {
        SCOPED_TRACE(a);
        const float s = (T[a][1] > 0) == (g.Ref("T", a, 1) > 0) ? 1.0f : -1.0f;
        for (int i = 1; i <= 60; ++i)
            EXPECT_NEAR(g.Ref("T", a, i), s * T[a][i], 1e-4 * std::max(1.0, std::fabs(g.Ref("T", a, i))));
        for (int k = 1; k <= 41; ++k) {
            EXPECT_NEAR(g.Ref("P", a, k), s * P[a][k], 1e-4 * std::max(1.0, std::fabs(g.Ref("P", a, k))));
            EXPECT_NEAR(g.Ref("W", a, k), s * W[a][k], 1e-4);
        }
        EXPECT_NEAR(g.Ref("C", 1, a), s * C[a][1], 1e-4 * std::max(1.0, std::fabs(g.Ref("C", 1, a))));
        EXPECT_NEAR(g.Ref("r2x", 1, a), m.GetR2X(a), 1e-4);
        EXPECT_NEAR(g.Ref("r2y", 1, a), m.GetR2Y(a), 1e-4);
        const NCDataMatrix<float> B = m.GetRawCoefficients(a);
        for (int k = 1; k <= 41; ++k)
            EXPECT_NEAR(g.Ref("B", a, k), B[k][1], 1e-4 * std::max(1.0, std::fabs(g.Ref("B", a, k))));
        const NCDataMatrix<float> yhat = m.GetYPred(a, TriState::No, TriState::No);
        for (int i = 1; i <= 60; ++i)
            EXPECT_NEAR(g.Ref("yhat", a, i), yhat[i][1], 1e-4 * std::max(1.0, std::fabs(g.Ref("yhat", a, i))));
    }
    EXPECT_NEAR(g.Ref("q2", 1, 1), m.GetQ2(1), 1e-4);
    const NCDataMatrix<float> cv = m.GetRawCVPredictions(1);
    for (int i = 1; i <= 60; ++i)
        EXPECT_NEAR(g.Ref("cvpred1", 1, i), cv[i][1], 1e-4 * std::max(1.0, std::fabs(g.Ref("cvpred1", 1, i))));
    // Prediction plus error is the observed y.
    const NCDataMatrix<float> err = m.GetRawCVPredictionErrors(2), pred = m.GetRawCVPredictions(2);
    for (int i = 1; i <= 60; ++i)
        EXPECT_NEAR(g.Ref("y", 1, i), err[i][1] + pred[i][1], 1e-4);
    // VIP of one component: mean square 1 over the unit weights.
    const NCDataVector<float> vip = m.GetVIP(1, TriState::No);
    double s2 = 0;
    for (int k = 1; k <= 41; ++k)
        s2 += static_cast<double>(vip[k]) * vip[k];
    EXPECT_NEAR(1.0, s2 / 41, 1e-4);
    EXPECT_EQ(7, m.GetVIPCVSet(2, TriState::No).SizeRows());
}

// Reference sets of other sizes and response counts: scikit-learn's
// linnerud (three responses) and diabetes, against PLSRegression(scale=False),
// and R pls's yarn against plsr(method="oscorespls"), all on centred data.
// Scores, loadings, weights, Y weights, coefficients, fitted Y, R2X and R2Y
// agree up to the sign of each component.
TEST(NCPLSModel, ReferenceSetsAgainstScikitLearnAndRPls)
{
    for (const ModelTestData::ReferenceSet& c : ModelTestData::ReferenceSets()) {
        SCOPED_TRACE(c.file);
        auto ref = ModelTestData::ReadTagged(c.file);
        const NCDataMatrix<float> X = ModelTestData::ToMatrix(ref["X"]), Y = ModelTestData::ToMatrix(ref["Y"]);
        const int N = X.SizeRows(), K = X.SizeColumns(), M = Y.SizeColumns();
        auto p = XYProject::Make(X, Y);
        auto pModel = NCPLSModel::Create(1, p, nullptr, false);
        pModel->LoadWSData();
        for (int a = 1; a <= c.A; ++a)
            ASSERT_TRUE(pModel->NextComponent(nullptr, true, true)) << a;
        const NCPLSModel& m = *pModel;
        const auto near = [](double want, double got) {
            EXPECT_NEAR(want, got, 1e-4 * std::max(1.0, std::fabs(want)));
        };
        const auto at = [&](const char* tag, int row, int col) {
            return ref[tag][static_cast<size_t>(row - 1)][static_cast<size_t>(col - 1)];
        };
        const NCDataMatrix<float> T = m.GetT(), P = m.GetP(TriState::No), W = m.GetW(TriState::No), C = m.GetC();
        for (int a = 1; a <= c.A; ++a) {
            SCOPED_TRACE(a);
            const float s = (T[a][1] > 0) == (at("T", a, 1) > 0) ? 1.0f : -1.0f;
            for (int i = 1; i <= N; ++i)
                near(at("T", a, i), s * T[a][i]);
            for (int k = 1; k <= K; ++k) {
                near(at("P", a, k), s * P[a][k]);
                near(at("W", a, k), s * W[a][k]);
            }
            for (int j = 1; j <= M; ++j)
                near(at("C", a, j), s * C[a][j]);
            near(ref["r2x"][0][static_cast<size_t>(a - 1)], m.GetR2X(a));
            near(ref["r2y"][0][static_cast<size_t>(a - 1)], m.GetR2Y(a));
        }
        const NCDataMatrix<float> B = m.GetRawCoefficients(c.A);
        const NCDataMatrix<float> yhat = m.GetYPred(c.A, TriState::No, TriState::No);
        ASSERT_EQ(K, B.SizeRows());
        ASSERT_EQ(M, B.SizeColumns());
        for (int j = 1; j <= M; ++j) {
            for (int k = 1; k <= K; ++k)
                near(at("B", k, j), B[k][j]);
            for (int i = 1; i <= N; ++i)
                near(at("yhat", i, j), yhat[i][j]);
        }
    }
}

// A permutation copy is fitted in memory only: the stored model and the
// project's notices stay as they were. The shuffled Y holds the workset rows
// in the given order; on the identity order the copy refits the model bit
// for bit.
TEST(NCPLSModel, PermutationCopyFitsInMemoryOnly)
{
    Gasoline g(2);
    const std::string stored = g.pProject->mpSource->mStreams.at("ncmodel1");
    g.pProject->mComponentsChanged.clear();
    auto pCopy = g.pModel->GetModelCopy();
    auto& copy = dynamic_cast<NCPLSModel&>(pCopy->GetProjectionPart());
    NCProgress progress("", 0.0f, 1.0f, false, false, false, "");
    std::vector<int> order(61);
    for (int i = 0; i <= 60; ++i)
        order[static_cast<size_t>(i)] = i;
    copy.LoadWSData();
    const NCDataMatrix<float> same = copy.ShuffleY(order.data());
    for (int i = 1; i <= 60; ++i)
        EXPECT_EQ(g.pProject->mY[i][1], same[i][1]) << i;
    g.pModel->FitModelCopy(*pCopy, progress);
    ASSERT_EQ(2, copy.GetComponents());
    EXPECT_EQ(Bytes(g.pModel->GetT()), Bytes(copy.GetT()));
    EXPECT_EQ(Bytes(g.pModel->GetRawCoefficients(2)), Bytes(copy.GetRawCoefficients(2)));

    copy.Clear();
    copy.LoadWSData();
    std::reverse(order.begin() + 1, order.end());
    const NCDataMatrix<float> reversed = copy.ShuffleY(order.data());
    for (int i = 1; i <= 60; ++i)
        EXPECT_EQ(g.pProject->mY[61 - i][1], reversed[i][1]) << i;
    g.pModel->FitModelCopy(*pCopy, progress);
    EXPECT_GE(copy.GetComponents(), 1);
    EXPECT_NE(Bytes(g.pModel->GetT()), Bytes(copy.GetT()));
    EXPECT_EQ(stored, g.pProject->mpSource->mStreams.at("ncmodel1"));
    EXPECT_TRUE(g.pProject->mComponentsChanged.empty());
}

// Stream round trip and the entry table; predictions of new rows survive a
// save and read; a read model rebuilds its core and continues as a
// continuous fit would.
TEST(NCPLSModel, StreamsPredictionsAndContinuation)
{
    Gasoline g(2);
    const std::string bytes = Bytes(*g.pModel);
    ASSERT_EQ(std::string("\x03\x00PLS\x05\x00", 7), bytes.substr(0, 7));
    const std::size_t at = bytes.find(std::string("zA\x02\x00", 4) + StreamEdit::Raw(std::uint16_t{5}) +
                                      StreamEdit::Raw(std::uint16_t{2}) + StreamEdit::Raw(std::uint16_t{6}) +
                                      StreamEdit::Raw(std::uint16_t{7}));
    ASSERT_NE(std::string::npos, at);
    StreamEdit::Record r = StreamEdit::Split(bytes, at);
    ASSERT_EQ(2u, r.mItems.size());
    NCDataVector<float> ssy(3);
    for (int a = 0; a <= 2; ++a)
        ssy(a + 1, g.pModel->GetSSY(a));
    EXPECT_EQ(Bytes(ssy), StreamEdit::Relocate(r.mItems[6].mstrBytes, r.mItems[6].mnOrigin, 0));
    auto back = NCPLSModel::Create(1, g.pProject, nullptr, false);
    ASSERT_TRUE(StreamEdit::ReadBytes(bytes, static_cast<UStreamBase&>(*back)));
    EXPECT_EQ(bytes, Bytes(*back));
    EXPECT_FALSE(back->HasCore());

    // Predictions of the last ten rows as new observations.
    const NCDataMatrix<float> Xn = g.pProject->mX.GetRowSubMatrix(51, 60), Yn = g.pProject->mY.GetRowSubMatrix(51, 60);
    ObservationInfoVector obs;
    for (int i = 1; i <= 10; ++i)
        obs.push_back(g.pProject->AddObservation({"new" + std::to_string(i)}));
    const auto d = g.pProject->Data(Xn, Yn, obs);
    const auto p1 = std::dynamic_pointer_cast<NCPLSPredictions>(g.pModel->Predict(d.get(), "a"));
    const auto p2 = std::dynamic_pointer_cast<NCPLSPredictions>(back->Predict(d.get(), "b"));
    ASSERT_TRUE(p1 && p2);
    const NCDataMatrix<float> yhatModel = g.pModel->GetYPred(2, TriState::No, TriState::No);
    for (int a = 1; a <= 2; ++a) {
        const NCDataMatrix<float> y1 = p1->GetYPred(a, TriState::No, TriState::No);
        const NCDataMatrix<float> y2 = p2->GetYPred(a, TriState::No, TriState::No);
        const NCDataVector<float> d1 = p1->GetDModY(a, TriState::No), d2 = p2->GetDModY(a, TriState::No);
        const NCDataMatrix<float> cv1 = p1->GetYPredCV(a, 1, TriState::No, TriState::No);
        const NCDataMatrix<float> cv2 = p2->GetYPredCV(a, 1, TriState::No, TriState::No);
        ASSERT_EQ(7, cv1.SizeColumns());
        for (int i = 1; i <= 10; ++i) {
            EXPECT_EQ(y1[i][1], y2[i][1]);
            EXPECT_EQ(d1[i], d2[i]);
            EXPECT_EQ(p1->GetT2(a)[i], p2->GetT2(a)[i]);
            EXPECT_EQ(p1->GetDModX(a, TriState::Default, TriState::Default)[i],
                      p2->GetDModX(a, TriState::Default, TriState::Default)[i]);
            EXPECT_EQ(p1->GetSerrU(a, 1, TriState::No, TriState::No)[i],
                      p2->GetSerrU(a, 1, TriState::No, TriState::No)[i]);
            for (int c = 1; c <= 7; ++c)
                EXPECT_EQ(cv1[i][c], cv2[i][c]);
        }
    }
    // The new rows' predicted y is the model's fitted y of those rows.
    const NCDataMatrix<float> y2 = p1->GetYPred(2, TriState::No, TriState::No);
    for (int i = 1; i <= 10; ++i)
        EXPECT_NEAR(yhatModel[50 + i][1], y2[i][1], 1e-4);
    EXPECT_EQ("YPred: Selected component is 3 when there are only 2 available", [&] {
        try {
            p1->GetYPred(3, TriState::No, TriState::No);
        } catch (const NCError& e) {
            return e.Why(std::locale::classic());
        }
        return std::string();
    }());

    ASSERT_TRUE(back->NextComponent(nullptr, true, true));
    ASSERT_TRUE(g.pModel->NextComponent(nullptr, true, true));
    const NCDataMatrix<float> T1 = g.pModel->GetT(), T2 = back->GetT();
    for (int i = 1; i <= 60; ++i)
        EXPECT_NEAR(T1[3][i], T2[3][i], 1e-4 * std::max(1.0f, std::fabs(T1[3][i])));
}

// The record's sums of squares hold one row (and element) before any
// component and one per computed component, one column per Y term, and
// the stored W, C, P and T one row per computed component: a record whose
// shapes differ reads as false instead of giving a model whose getters read
// past its rows. The model is lowered to two of its three components, so
// that the base records' own checks (against the components in use) pass.
TEST(NCPLSModel, RecordRefusesResultsShorterThanTheComputedComponents)
{
    Gasoline g(3);
    g.pModel->SetNumberOfComponents(2);
    ASSERT_EQ(2, g.pModel->GetComponents());
    const std::string bytes = Bytes(*g.pModel);
    {
        auto back = NCPLSModel::Create(1, g.pProject, nullptr, false);
        ASSERT_TRUE(StreamEdit::ReadBytes(bytes, static_cast<UStreamBase&>(*back)));
        EXPECT_EQ(bytes, Bytes(*back));
    }
    // The directory of a record: the first of capacity nCapacity after the
    // class header szTag; without a tag the first from the start, except
    // for the PLS record's own directory (capacity 5, items 6 and 7).
    auto directory = [&](const char* szTag, std::uint16_t nCapacity) {
        const std::string head = std::string("zA\x02\x00", 4) + StreamEdit::Raw(nCapacity);
        if (!*szTag)
            return nCapacity == 5 ? bytes.find(head + StreamEdit::Raw(std::uint16_t{2}) +
                                               StreamEdit::Raw(std::uint16_t{6}) + StreamEdit::Raw(std::uint16_t{7}))
                                  : bytes.find(head);
        const std::size_t from = bytes.find(StreamEdit::Raw(static_cast<std::uint16_t>(std::strlen(szTag))) + szTag);
        EXPECT_NE(std::string::npos, from) << szTag;
        return bytes.find(head, from);
    };
    // The stored object of an item, read back.
    auto item = [&](const StreamEdit::Record& r, std::uint16_t id, auto& object) {
        const StreamEdit::Item& i = r.mItems.at(id);
        ASSERT_TRUE(StreamEdit::ReadBytes(StreamEdit::Relocate(i.mstrBytes, i.mnOrigin, 0), object));
    };
    struct Case
    {
        const char* szWhat;
        const char* szTag; // class header before the directory
        std::uint16_t nCapacity;
        std::uint16_t nItem;
        std::function<std::string(const StreamEdit::Record&)> replace;
    };
    // The first rows of a stored matrix.
    auto firstRows = [&](std::uint16_t id, int n) {
        return [&, id, n](const StreamEdit::Record& r) {
            NCDataMatrix<float> M;
            item(r, id, M);
            EXPECT_EQ(3, M.SizeRows()) << id;
            return Bytes(M.GetRowSubMatrix(1, n));
        };
    };
    const std::vector<Case> cases = {
        {"SSY short", "", 5, 6,
         [&](const StreamEdit::Record& r) {
             NCDataVector<float> v;
             item(r, 6, v);
             EXPECT_EQ(4, v.Size());
             v.SetSize(3);
             return Bytes(v);
         }},
        {"SSY long", "", 5, 6,
         [&](const StreamEdit::Record& r) {
             NCDataVector<float> v;
             item(r, 6, v);
             v.push_back(0.5f);
             return Bytes(v);
         }},
        {"SSVarY short", "", 5, 7,
         [&](const StreamEdit::Record& r) {
             NCDataMatrix<float> M;
             item(r, 7, M);
             EXPECT_EQ(4, M.SizeRows());
             return Bytes(M.GetRowSubMatrix(1, 3));
         }},
        {"SSVarY with a second Y column", "", 5, 7,
         [&](const StreamEdit::Record& r) {
             NCDataMatrix<float> M;
             item(r, 7, M);
             NCDataMatrix<float> W(M.SizeRows(), 2, 1.0f);
             for (int i = 1; i <= M.SizeRows(); ++i)
                 W(i, 1, M[i][1]);
             return Bytes(W);
         }},
        {"W short", "PMo", 15, 0, firstRows(0, 2)},
        {"C short", "PMo", 15, 1, firstRows(1, 2)},
        {"P short", "", 28, 28, firstRows(28, 2)},
        {"T short", "", 28, 29, firstRows(29, 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szWhat);
        const std::size_t at = directory(c.szTag, c.nCapacity);
        ASSERT_NE(std::string::npos, at);
        StreamEdit::Record r = StreamEdit::Split(bytes, at);
        ASSERT_TRUE(r.mItems.count(c.nItem));
        r.mItems[c.nItem] = StreamEdit::Item(c.replace(r));
        auto back = NCPLSModel::Create(1, g.pProject, nullptr, false);
        EXPECT_FALSE(StreamEdit::ReadBytes(r.WriteMovingTail(), static_cast<UStreamBase&>(*back)));
    }
}

// Lowering and re-admitting, too many components, the rounds that follow
// the data, and the verdicts without cross-validation.
TEST(NCPLSModel, ComponentCountsAndGuards)
{
    Gasoline g(2);
    g.pModel->SetNumberOfComponents(1);
    EXPECT_EQ(2, g.pModel->GetComputedComponents());
    ASSERT_TRUE(g.pModel->NextComponent(nullptr, true, true));
    EXPECT_EQ(2, g.pModel->GetComponents());
    EXPECT_EQ(2, g.pModel->GetQ2VYCum()->SizeRows());

    UserCommSwitcher<SinkRecorder> rec;
    auto& sink = static_cast<SinkRecorder&>(*UserComm::GetUserComm());
    auto p = TenRowProject(3);
    auto m = NCPLSModel::Create(1, p, nullptr, false);
    m->LoadWSData();
    EXPECT_EQ(7, m->GetModelOptions().miCVRounds);
    for (int a = 1; a <= 3; ++a)
        ASSERT_TRUE(m->NextComponent(nullptr, true, true)) << a;
    EXPECT_FALSE(m->NextComponent(nullptr, true, true));
    ASSERT_FALSE(sink.mFatal.empty());
    EXPECT_EQ("The workset does not have enough variables to calculate more components.", sink.mFatal.back());
    EXPECT_EQ(3, m->GetComponents());

    NCModelOptions one;
    one.miCVRounds = 1;
    auto m1 = NCPLSModel::Create(1, p, &one, true);
    m1->LoadWSData();
    ASSERT_TRUE(m1->NextComponent(nullptr, true, true));
    EXPECT_EQ(0, m1->GetModelOptions().miCVRounds);
    EXPECT_EQ(kMis, m1->GetQ2(1));
    EXPECT_EQ(SignificanceE::NA, m1->GetSignificanceVector()[1]);
    std::string text;
    try {
        m1->GetRawCVPredictions(1);
    } catch (const NCError& e) {
        text = e.Why(std::locale::classic());
    }
    EXPECT_EQ(
        "Can not calculate cross validated prediction errors.\nNo cross validated model parameters are available.",
        text);
}

// The question about batch-level data is asked only when data were made
// from the model's scores (recipes from raw data or summaries do not depend
// on the component count); changing the count asks only while the model
// still lists a batch-level dataset. Any answer but Yes changes nothing.
TEST(NCPLSModel, BatchLevelQuestionOnlyForDataFromScores)
{
    Gasoline g(1);
    UserCommSwitcher<ScriptedSink> sw;
    ScriptedSink& sink = sw.Get();
    g.pProject->AddModel(1, 2);
    // The project replaces its descriptor when the model is saved: always
    // the one it holds now.
    const auto info = [&]() -> ModelInfo& { return *g.pProject->mModelInfos[1]; };

    // No recipe, then a recipe from raw data: no question, the component is added.
    ASSERT_TRUE(g.pModel->NextComponent(nullptr, true, false));
    info().mBatchLevelInfos = {BatchLevelRecipe(BatchLevelComponent::RAWDATA)};
    info().mBatchLevelDatasets = NCIntegralVector<unsigned int, 0u>{7u};
    ASSERT_TRUE(g.pModel->NextComponent(nullptr, true, false));
    EXPECT_TRUE(sink.mQuestions.empty());
    EXPECT_EQ(3, g.pModel->GetComponents());

    // A recipe from scores: asked once, "No" leaves the model as it was.
    info().mBatchLevelInfos = {BatchLevelRecipe(BatchLevelComponent::RAWDATA),
                               BatchLevelRecipe(BatchLevelComponent::SCORES)};
    const std::string before = Bytes(*g.pModel);
    sink.miAnswer = 3;
    EXPECT_FALSE(g.pModel->NextComponent(nullptr, true, false));
    ASSERT_EQ(1u, sink.mQuestions.size());
    EXPECT_EQ("Dialog caption|Calculating Next Component", sink.mQuestions[0]);
    EXPECT_EQ(before, Bytes(*g.pModel));
    // The no-question flag skips it.
    sink.miAnswer = 1;
    ASSERT_TRUE(g.pModel->NextComponent(nullptr, true, true));
    EXPECT_EQ(1u, sink.mQuestions.size());
    EXPECT_EQ(4, g.pModel->GetComponents());

    // Lowering the count: asked with its own caption; "No" keeps 4.
    sink.miAnswer = 3;
    g.pModel->SetNumberOfComponents(2);
    ASSERT_EQ(2u, sink.mQuestions.size());
    EXPECT_EQ("Dialog caption|Set Num Components", sink.mQuestions[1]);
    EXPECT_EQ(4, g.pModel->GetComponents());
    // Without a listed batch-level dataset the count changes unasked.
    info().mBatchLevelDatasets = NCIntegralVector<unsigned int, 0u>();
    g.pModel->SetNumberOfComponents(2);
    EXPECT_EQ(2u, sink.mQuestions.size());
    EXPECT_EQ(2, g.pModel->GetComponents());
    // With the dataset and a "Yes" it changes after the question.
    info().mBatchLevelDatasets = NCIntegralVector<unsigned int, 0u>{7u};
    sink.miAnswer = 1;
    g.pModel->SetNumberOfComponents(1);
    EXPECT_EQ(3u, sink.mQuestions.size());
    EXPECT_EQ(1, g.pModel->GetComponents());
}

// A refused PLS step is reported under the PLS fit's caption, "Calculating
// next component" in the context "Dialog caption", the same caption as a
// failure of the core.
TEST(NCPLSModel, RefusedStepIsReportedUnderThePLSCaption)
{
    UserCommSwitcher<ScriptedSink> sw;
    ScriptedSink& sink = sw.Get();
    auto p = TenRowProject(2);
    auto m = NCPLSModel::Create(1, p, nullptr, false);
    m->LoadWSData();
    for (int a = 1; a <= 2; ++a)
        ASSERT_TRUE(m->NextComponent(nullptr, true, true)) << a;
    EXPECT_FALSE(m->NextComponent(nullptr, true, true));
    ASSERT_EQ(1u, sink.mFatalCaptions.size());
    EXPECT_EQ("Dialog caption|Calculating next component", sink.mFatalCaptions[0]);
    EXPECT_TRUE(sink.mInformCaptions.empty());
}

// The core is rebuilt before the step is tried: when the workset cannot be
// loaded for it, the error reaches the caller unreported and the model,
// stored or never stored, with or without components, stays as it was; with
// the data back the next component is fitted.
TEST(NCPLSModel, ACoreThatCannotBeRebuiltLeavesTheModelAsItIs)
{
    UserCommSwitcher<SinkRecorder> rec;
    auto& sink = static_cast<SinkRecorder&>(*UserComm::GetUserComm());
    for (const int A : {2, 0}) {
        SCOPED_TRACE(A);
        Gasoline g(A);
        auto back = NCPLSModel::Create(1, g.pProject, nullptr, false);
        ASSERT_TRUE(StreamEdit::ReadBytes(Bytes(*g.pModel), static_cast<UStreamBase&>(*back)));
        ASSERT_FALSE(back->HasCore());
        const std::string before = Bytes(*back);
        g.pProject->mbNoData = true;
        EXPECT_EQ(ErrorText([&] { back->NextComponent(nullptr, true, true); }), "Could not load the workset.");
        EXPECT_TRUE(Bytes(*back) == before) << "the model changed";
        EXPECT_EQ(back->GetComponents(), A);
        EXPECT_FALSE(back->HasCore());
        EXPECT_TRUE(sink.mFatal.empty());
        EXPECT_TRUE(sink.mInform.empty());
        g.pProject->mbNoData = false;
        EXPECT_TRUE(back->NextComponent(nullptr, true, true));
        EXPECT_EQ(back->GetComponents(), A + 1);
    }
}

// Two-class models: the scores of every new component run towards the
// second class (t'y1 <= t'y2 over the two-class Y copy), as stored files of
// such models have them; the fitted values are those of the unflipped
// component, so only signs differ from a model with one class column.
TEST(NCPLSModel, TwoClassScoresRunTowardsTheSecondClass)
{
    const int N = 24, K = 5;
    NCDataMatrix<float> X(N, K), Y(N, 2), y1(N, 1);
    for (int i = 1; i <= N; ++i) {
        const float cls = i % 2 == 0 ? 1.0f : 0.0f;
        for (int k = 1; k <= K; ++k)
            X(i, k, std::sin(static_cast<float>(i * 5 + k * 3)) + (k <= 2 ? 2.0f * cls : 0.0f));
        // Centred class indicators: the first class column leads NIPALS.
        Y(i, 1, 0.5f - cls);
        Y(i, 2, cls - 0.5f);
        y1(i, 1, 0.5f - cls);
    }
    auto p = XYProject::Make(X, Y);
    auto m = NCPLSModel::Create(1, p, nullptr, true);
    m->LoadWSData();
    auto q = XYProject::Make(X, y1);
    auto one = NCPLSModel::Create(1, q, nullptr, true);
    one->LoadWSData();
    for (int a = 1; a <= 3; ++a) {
        SCOPED_TRACE(a);
        ASSERT_TRUE(m->NextComponent(nullptr, true, true));
        ASSERT_TRUE(one->NextComponent(nullptr, true, true));
        const NCDataVector<float> t = m->GetT()[a], t1 = one->GetT()[a];
        double v1 = 0, v2 = 0, dot = 0;
        for (int i = 1; i <= N; ++i) {
            v1 += static_cast<double>(t[i]) * Y[i][1];
            v2 += static_cast<double>(t[i]) * Y[i][2];
            dot += static_cast<double>(t[i]) * t1[i];
        }
        EXPECT_LE(v1, v2);
        if (a == 1) {
            EXPECT_LT(dot, 0.0) << "the single-column model's first score runs towards the first class";
        }
        for (int i = 1; i <= N; ++i)
            EXPECT_NEAR(std::fabs(t1[i]), std::fabs(t[i]), 1e-4f * std::max(1.0f, std::fabs(t1[i])));
    }
}

// X without any correlation with Y: the core's refusal reaches the user as
// information, behind the model number, the component count stays and the
// core is rebuilt by the next call.
TEST(NCPLSModel, UncorrelatedCoreFailureIsReportedWithTheModelNumber)
{
    UserCommSwitcher<SinkRecorder> rec;
    auto& sink = static_cast<SinkRecorder&>(*UserComm::GetUserComm());
    NCDataMatrix<float> X(8, 2), Y(8, 1);
    for (int i = 1; i <= 8; ++i) {
        const float a = (i % 2 == 0) ? 1.0f : -1.0f, b = ((i - 1) / 2) % 2 == 0 ? 1.0f : -1.0f;
        X(i, 1, a);
        X(i, 2, b);
        Y(i, 1, a * b);
    }
    auto p = XYProject::Make(X, Y);
    auto m = NCPLSModel::Create(1, p, nullptr, false);
    m->LoadWSData();
    ASSERT_TRUE(m->HasCore());
    EXPECT_FALSE(m->NextComponent(nullptr, true, true));
    EXPECT_TRUE(sink.mFatal.empty());
    ASSERT_EQ(1u, sink.mInform.size());
    EXPECT_EQ("Model number 1\nThe correlation between X and Y is zero or almost zero.\nComponent 1 cannot be "
              "computed.",
              sink.mInform[0]);
    EXPECT_EQ(0, m->GetComponents());
    EXPECT_EQ(0, m->GetComputedComponents());
    EXPECT_FALSE(m->HasCore());
    EXPECT_FALSE(m->NextComponent(nullptr, true, true));
    EXPECT_EQ(2u, sink.mInform.size());
    EXPECT_EQ(0, m->GetComponents());
}

// Ten centred observations allow nine components; the tenth is refused as a
// fatal error. A model stored in its project is read back from its stream
// (nine components stay), one never stored is cleared and reloaded (none
// stay); a stored stream that cannot be read is reported instead.
TEST(NCPLSModel, ObservationGuardRestoresFromTheStoredModel)
{
    UserCommSwitcher<SinkRecorder> rec;
    auto& sink = static_cast<SinkRecorder&>(*UserComm::GetUserComm());
    NCDataMatrix<float> X(10, 12), Y(10, 1);
    for (int i = 1; i <= 10; ++i) {
        for (int k = 1; k <= 12; ++k)
            X(i, k, std::sin(static_cast<float>(i * i * 7 + k * 13)));
        Y(i, 1, X[i][1] - 0.5f * X[i][2] + 0.25f * std::cos(static_cast<float>(i)));
    }
    const char* kGuard = "The workset does not have enough observations to calculate more components.";
    for (const bool bStored : {true, false}) {
        SCOPED_TRACE(bStored);
        sink.mFatal.clear();
        auto p = XYProject::Make(X, Y);
        auto m = NCPLSModel::Create(1, p, nullptr, !bStored);
        m->LoadWSData();
        for (int a = 1; a <= 9; ++a)
            ASSERT_TRUE(m->NextComponent(nullptr, true, true)) << a;
        EXPECT_EQ(bStored, p->mpSource->mStreams.count("ncmodel1") == 1);
        EXPECT_FALSE(m->NextComponent(nullptr, true, true));
        ASSERT_EQ(1u, sink.mFatal.size());
        EXPECT_EQ(kGuard, sink.mFatal[0]);
        EXPECT_EQ(bStored ? 9 : 0, m->GetComponents());
        EXPECT_EQ(bStored ? 9 : 0, m->GetComputedComponents());
        if (!bStored)
            continue;
        // The stream is what ReloadFromDisk reads.
        auto back = NCPLSModel::Create(1, p, nullptr, false);
        NCPLSModel::ReloadFromDisk(back.get(), p, 1);
        EXPECT_EQ(Bytes(*m), Bytes(*back));
        std::string text;
        try {
            NCPLSModel::ReloadFromDisk(back.get(), p, 2);
        } catch (const NCError& e) {
            text = e.Why(std::locale::classic());
        }
        EXPECT_EQ("Could not reload model 2 from disk. Close the project and try reopening it.", text);
        // A damaged stored stream: the restore fails and says so.
        std::string& stored = p->mpSource->mStreams["ncmodel1"];
        stored.resize(stored.size() / 2);
        EXPECT_FALSE(m->NextComponent(nullptr, true, true));
        ASSERT_EQ(2u, sink.mFatal.size());
        EXPECT_EQ("Could not reset PLS object after exception.\nThe project might be corrupt.\nTry closing the project "
                  "without saving changes and re-open it again.",
                  sink.mFatal[1]);
    }
}

// Cross-validated predictions of a prediction set: each round's column is
// the round sub-model's prediction of the new observations; workset
// observations are missing. A set made of workset observations only is
// told once (the result is cached) and holds missing values only.
TEST(NCPLSModel, CrossValidatedPredictionsOfNewObservationsOnly)
{
    Gasoline g(2);
    UserCommSwitcher<SinkRecorder> rec;
    auto& sink = static_cast<SinkRecorder&>(*UserComm::GetUserComm());
    const NCDataMatrix<float>& X = g.pProject->mX;
    const NCDataMatrix<float>& Y = g.pProject->mY;
    ObservationInfoVector mixed;
    for (int i = 1; i <= 3; ++i)
        mixed.push_back(g.pProject->mObs[i]);
    for (int i = 1; i <= 3; ++i)
        mixed.push_back(g.pProject->AddObservation({"new" + std::to_string(i)}));
    const auto d = g.pProject->Data(X.GetRowSubMatrix(1, 6), Y.GetRowSubMatrix(1, 6), mixed);
    const auto pred = std::dynamic_pointer_cast<NCPLSPredictions>(g.pModel->Predict(d.get(), nullptr));
    ASSERT_TRUE(pred);
    const NCDataMatrix<float> cv = pred->GetYPredCV(2, 1, TriState::No, TriState::No);
    ASSERT_EQ(6, cv.SizeRows());
    ASSERT_EQ(7, cv.SizeColumns());
    EXPECT_TRUE(sink.mInform.empty());
    for (int g7 = 1; g7 <= 7; ++g7)
        for (int n = 1; n <= 6; ++n) {
            if (n <= 3) {
                EXPECT_EQ(kMis, cv[n][g7]) << n;
                continue;
            }
            double sum = 0;
            for (int b = 1; b <= 2; ++b)
                sum += static_cast<double>((*pred->GetTCVSet(b))[g7][n]) * (*g.pModel->GetCCVSet(b))[g7][1];
            EXPECT_NEAR(sum, cv[n][g7], 1e-5 * std::max(1.0, std::fabs(sum))) << n << "," << g7;
        }

    ObservationInfoVector inWorkset;
    for (int i = 1; i <= 4; ++i)
        inWorkset.push_back(g.pProject->mObs[i]);
    const auto dw = g.pProject->Data(X.GetRowSubMatrix(1, 4), Y.GetRowSubMatrix(1, 4), inWorkset);
    const auto pw = std::dynamic_pointer_cast<NCPLSPredictions>(g.pModel->Predict(dw.get(), nullptr));
    for (int call = 1; call <= 2; ++call) {
        const NCDataMatrix<float> all = pw->GetYPredCV(1, 1, TriState::No, TriState::No);
        for (int n = 1; n <= 4; ++n)
            for (int r = 1; r <= 7; ++r)
                EXPECT_EQ(kMis, all[n][r]);
    }
    ASSERT_EQ(1u, sink.mInform.size());
    EXPECT_EQ("All observations in the predictionset also belong to the workset.\nSince YPredPScv only can be "
              "calculated for observations not in the workset, all YPredPScv values will be missing.",
              sink.mInform[0]);
}

// Observation groups that do not fit the rounds (a group number at or above
// them, also after the data cut the rounds) are not used by the fit, which
// cross-validates with the default groups as a model without groups does;
// the cross-validated predictions, which would follow those groups, are
// refused rather than given as rows of zeros.
TEST(NCPLSModel, GroupsOutsideTheRoundsAreNotUsed)
{
    using Groups = NCIntegralVector<int, -99>;
    struct Case
    {
        const char* name;
        int rounds;
        Groups obs;
    };
    const Case cases[] = {
        {"group at the rounds", 3, {0, 1, 2, 0, 1, 2, 0, 1, 2, 3}},
        {"group above the rounds", 3, {9, 1, 2, 0, 1, 2, 0, 1, 2, 0}},
        // Twelve rounds over ten observations become ten: groups 10 and 11
        // no longer fit.
        {"rounds cut by the data", 12, {0, 1, 2, 3, 4, 5, 6, 7, 10, 11}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NCModelOptions o;
        o.miCVRounds = c.rounds;
        auto p = TenRowProject(6);
        auto m = NCPLSModel::Create(1, p, &o, true);
        m->LoadWSData();
        m->SetObservationCVGroups(&c.obs, c.rounds);
        auto pRef = TenRowProject(6);
        auto ref = NCPLSModel::Create(1, pRef, &o, true);
        ref->LoadWSData();
        for (int a = 1; a <= 2; ++a) {
            ASSERT_TRUE(m->NextComponent(nullptr, true, true)) << a;
            ASSERT_TRUE(ref->NextComponent(nullptr, true, true)) << a;
        }
        const int R = std::min(c.rounds, 10);
        EXPECT_EQ(R, m->GetCVRounds());
        for (int a = 1; a <= 2; ++a) {
            EXPECT_NE(kMis, m->GetQ2(a)) << a;
            EXPECT_EQ(ref->GetQ2(a), m->GetQ2(a)) << a;
            EXPECT_EQ(ref->GetQ2Cum(a), m->GetQ2Cum(a)) << a;
            const NCDataMatrix<float> W = m->GetWCVSet(a, TriState::No), Wref = ref->GetWCVSet(a, TriState::No);
            ASSERT_EQ(R, W.SizeRows()) << a;
            ASSERT_EQ(Wref.SizeColumns(), W.SizeColumns()) << a;
            for (int r = 1; r <= R; ++r)
                for (int k = 1; k <= W.SizeColumns(); ++k)
                    EXPECT_EQ(Wref[r][k], W[r][k]) << a << " " << r << " " << k;
            const std::string refused = "Can not calculate cross validated prediction errors.\nNo cross validated "
                                        "model parameters are available.";
            EXPECT_EQ(refused, ErrorText([&] { m->GetRawCVPredictionErrors(a); })) << a;
            EXPECT_EQ(refused, ErrorText([&] { m->GetRawCVPredictions(a); })) << a;
            EXPECT_EQ("no error", ErrorText([&] { ref->GetRawCVPredictionErrors(a); })) << a;
        }
    }
}

// A missing score in the cross-validated predictions leaves the value
// missing instead of counting as the number -99.
TEST(NCPLSModel, MissingRoundScoreStaysMissing)
{
    Gasoline g(1);
    // Row 5 loses every X value: no score can be formed for it.
    for (int k = 1; k <= 41; ++k)
        g.pProject->mX(5, k, kMis);
    g.pModel->ClearCache();
    const NCDataMatrix<float> pred = g.pModel->GetRawCVPredictions(1);
    const NCDataMatrix<float> err = g.pModel->GetRawCVPredictionErrors(1);
    EXPECT_EQ(kMis, pred[5][1]);
    EXPECT_EQ(kMis, err[5][1]);
    for (int i = 1; i <= 60; ++i)
        if (i != 5) {
            EXPECT_NE(kMis, pred[i][1]);
            EXPECT_GT(std::fabs(pred[i][1]), 0.0f);
            EXPECT_LT(std::fabs(pred[i][1]), 50.0f);
        }
}

// Y statistics of new observations against scikit-learn, numpy and scipy:
// predicted y, DModY, PModY (F distribution), standard errors, RMSEP and
// the mean bias, in the scaled space.
TEST(PredictivePredictions, NewObservationsAgainstReference)
{
    NewGasolineRows g;
    auto& ref = g.ref;
    const auto& pred = g.pred;
    ASSERT_TRUE(pred);
    auto near = [](double e, double v, double rel) { EXPECT_NEAR(e, v, rel * std::max(1.0, std::fabs(e))); };
    for (int a = 1; a <= 2; ++a) {
        SCOPED_TRACE(a);
        const size_t r = static_cast<size_t>(a - 1);
        const NCDataMatrix<float> yhat = pred->GetYPred(a, TriState::Default, TriState::Default);
        const NCDataVector<float> dm = pred->GetDModY(a, TriState::No), pm = pred->GetPModY(a);
        const NCDataVector<float> se = pred->GetSerrU(a, 1, TriState::Default, TriState::Default);
        for (int i = 1; i <= 10; ++i) {
            const size_t k = static_cast<size_t>(i - 1);
            near(ref["yhat"][r][k], yhat[i][1], 1e-4);
            near(ref["dmody"][r][k], dm[i], 1e-3);
            near(ref["pmody"][r][k], pm[i], 2e-3);
            near(ref["serr"][r][k], se[i], 1e-3);
        }
        near(ref["rmsep"][0][r], pred->GetRMSEP(a)[1], 1e-4);
        near(ref["mbep"][0][r], pred->GetMBEP(a)[1], 1e-4);
        // In scaled units both limits are the same positive error.
        EXPECT_EQ(se[1], pred->GetSerrL(a, 1, TriState::Default, TriState::Default)[1]);
    }
    // Without a pipe, results in original units cannot be formed.
    std::string text;
    try {
        pred->GetYPred(1, TriState::Yes, TriState::Yes);
    } catch (const NCError& e) {
        text = e.Why(std::locale::classic());
    }
    EXPECT_EQ("Predictions are not available.", text);
}

// Once the project is closed, no result in original units can be formed:
// the Y residuals say so as a pipe that cannot be read does, and the
// scaled results stay available.
TEST(PredictivePredictions, ClosedProjectRefusesUnscaledYResiduals)
{
    NewGasolineRows g;
    ASSERT_TRUE(g.pred);
    const NCDataMatrix<float> scaled = g.pred->GetYResiduals(1, false, false, TriState::No);
    g.p.reset();
    ASSERT_FALSE(g.pred->GetProject());
    const char* kNoPipe = "Could not read data from model 1.\nThe project file might be corrupt.";
    for (const auto& [bUnscale, bBack] : {std::pair{true, false}, std::pair{false, true}}) {
        std::string text;
        try {
            g.pred->GetYResiduals(1, bUnscale, bBack, TriState::No);
        } catch (const NCError& e) {
            text = e.Why(std::locale::classic());
        }
        EXPECT_EQ(kNoPipe, text) << bUnscale << bBack;
    }
    std::string text;
    try {
        g.pred->GetYVariables(true, false, TriState::No);
    } catch (const NCError& e) {
        text = e.Why(std::locale::classic());
    }
    EXPECT_EQ(kNoPipe, text);
    const NCDataMatrix<float> again = g.pred->GetYResiduals(1, false, false, TriState::No);
    ASSERT_EQ(scaled.SizeRows(), again.SizeRows());
    for (int i = 1; i <= again.SizeRows(); ++i)
        EXPECT_EQ(scaled[i][1], again[i][1]);
}

// Fits (with their cross-validation) and predictions give the same bits
// on one thread and on four.
TEST(NCPLSModel, BitIdenticalForAnyThreadCount)
{
    using NCMultiThreading::ThreadingControl;
    const int nSaved = ThreadingControl::GetNumberOfProcessors();
    const bool bSavedOn = ThreadingControl::IsThreadingOn();
    auto run = [&](int threads, std::string& rModel, std::string& rPred) {
        ThreadingControl::SetNumberOfProcessors(threads);
        ThreadingControl::SetThreadingIsOn(threads > 1);
        Gasoline g(3);
        rModel = Bytes(*g.pModel);
        ObservationInfoVector obs;
        for (int i = 1; i <= 10; ++i)
            obs.push_back(g.pProject->AddObservation({'t' + std::to_string(i)}));
        const auto d =
            g.pProject->Data(g.pProject->mX.GetRowSubMatrix(51, 60), g.pProject->mY.GetRowSubMatrix(51, 60), obs);
        const auto p = std::dynamic_pointer_cast<PredictivePredictions>(g.pModel->Predict(d.get(), nullptr));
        rPred = Bytes(p->GetYPred(3, TriState::No, TriState::No)) +
                Bytes(p->GetDModX(3, TriState::Yes, TriState::Yes)) + Bytes(*p->GetTCVSet(2));
    };
    std::string m1, p1, m4, p4;
    run(1, m1, p1);
    run(4, m4, p4);
    ThreadingControl::SetNumberOfProcessors(nSaved);
    ThreadingControl::SetThreadingIsOn(bSavedOn);
    EXPECT_TRUE(m1 == m4);
    EXPECT_TRUE(p1 == p4);
}

// A prediction set forms its scores and predicted Y without the X
// residuals, which come when a result asks for them: the scores, the
// residuals after each component and the predicted Y equal, bit for bit,
// those of the prediction that forms the residuals after every component,
// for new rows with missing values and one row without enough values;
// removing rows before the residuals are formed gives the rows that
// removing them after gives.
TEST(NCPLSModel, PredictionSetFormsTheResidualsWhenAsked)
{
    Gasoline g(3);
    NCDataMatrix<float> Xn = g.pProject->mX.GetRowSubMatrix(51, 60);
    const NCDataMatrix<float> Yn = g.pProject->mY.GetRowSubMatrix(51, 60);
    Xn(2, 7, kMis);
    Xn(5, 1, kMis);
    for (int j = 2; j <= Xn.SizeColumns(); ++j)
        Xn(8, j, kMis);
    ObservationInfoVector obs;
    for (int i = 1; i <= 10; ++i)
        obs.push_back(g.pProject->AddObservation({"lazy" + std::to_string(i)}));
    const auto d = g.pProject->Data(Xn, Yn, obs);
    auto predict = [&] {
        auto p = std::dynamic_pointer_cast<NCPLSPredictions>(g.pModel->Predict(d.get(), nullptr));
        EXPECT_TRUE(p);
        return p;
    };
    const auto p = predict();
    const NCDataMatrix<float> X = p->GetRawXResiduals(0);
    NCPLSPred steps(X, g.pModel->GetW(TriState::No), g.pModel->GetP(TriState::No), g.pModel->GetC(),
                    NCPLSPredictions::kMissingTolerance);
    auto same = [](const NCDataMatrix<float>& a, const NCDataMatrix<float>& b) {
        ASSERT_EQ(a.SizeRows(), b.SizeRows());
        ASSERT_EQ(a.SizeColumns(), b.SizeColumns());
        EXPECT_EQ(a.GetNumMisVal(), b.GetNumMisVal());
        for (int i = 1; i <= a.SizeRows(); ++i)
            for (int j = 1; j <= a.SizeColumns(); ++j)
                ASSERT_EQ(std::bit_cast<std::uint32_t>(a[i][j]), std::bit_cast<std::uint32_t>(b[i][j]))
                    << i << "," << j;
    };
    for (int a = 1; a <= 3; ++a) {
        SCOPED_TRACE(a);
        steps.CalcNextComponent();
        NCDataMatrix<float> t(1, X.SizeRows());
        t.SetRow(1, steps.mT);
        same(p->GetT().GetRowSubMatrix(a, a), t);
        same(p->GetRawXResiduals(a), *steps.mpXResiduals);
    }
    EXPECT_GT(p->GetT().GetNumMisVal(), 0);
    same(p->GetRawYPredictions(3), *steps.mpYPred);

    const NCIntegralVector<int, -99> gone{2, 8};
    const auto q = predict();
    q->RemoveObservations(gone);
    p->RemoveObservations(gone);
    for (int a = 0; a <= 3; ++a)
        same(q->GetRawXResiduals(a), p->GetRawXResiduals(a));
    same(q->GetT(), p->GetT());
    EXPECT_EQ(8, q->GetRawXResiduals(3).SizeRows());
}

// The scores of left-out observations come from the round of each
// observation's group; a stored score set with fewer rounds than the groups
// is refused with a message instead of being read past its rows, a model
// without stored score sets has none to give, and a stored list that lacks
// the set of a component breaks the set lookup's precondition.
TEST(NCPLSModel, ExcludedCrossValidatedScoresCheckTheStoredRounds)
{
    Gasoline g(2);
    const NCDataMatrix<float> E = g.pModel->GetTcvExcluded();
    ASSERT_EQ(2, E.SizeRows());
    ASSERT_EQ(60, E.SizeColumns());
    const NCIntegralVector<int, -99> groups = g.pModel->GetObservationCVGroupsVector();
    for (int i = 1; i <= 60; ++i)
        EXPECT_EQ((*g.pModel->GetTCVSet(2))[groups[i] + 1][i], E[2][i]) << i;

    std::ostringstream os(std::ios::binary);
    g.pModel->UStreamableReset();
    g.pModel->ProjectionModel::UStreamableStartWrite(os);
    g.pModel->UStreamableReset();
    const std::string bytes = os.str();
    // The first observation outside group 0 is the one refused.
    int first = 1;
    while (first < 60 && groups[first] == 0)
        ++first;
    const int rounds = g.pModel->GetTCVSet(1)->SizeRows();
    struct Case
    {
        const char* szWhat;
        int nSets;           // stored score sets
        int nRounds;         // rows of each
        std::string strText; // of the NCError; empty: a broken precondition
    };
    const Case cases[] = {
        {"one round per set", 2, 1,
         "Observation " + std::to_string(first) + " has cross-validation group " + std::to_string(groups[first]) +
             ", but the model holds only 1 cross-validation rounds."},
        {"no score sets", 0, rounds, "Tcv is not available."},
        {"no set of the second component", 1, rounds, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szWhat);
        StreamEdit::Record r = StreamEdit::Split(bytes, StreamEdit::FindDirectory(bytes, 28));
        std::vector<std::shared_ptr<NCDataMatrix<float>>> stored;
        for (int a = 1; a <= c.nSets; ++a)
            stored.push_back(std::make_shared<NCDataMatrix<float>>(c.nRounds, 60, 0.5f));
        std::ostringstream sets(std::ios::binary);
        ProjectionModel::WriteMatrixVector(sets, &stored);
        r.mItems[19] = StreamEdit::Item(sets.str());
        std::istringstream is(r.Write(), std::ios::binary);
        g.pModel->UStreamableReset();
        ASSERT_TRUE(g.pModel->ProjectionModel::UStreamableStartRead(is));
        g.pModel->UStreamableReset();
        ASSERT_EQ(2, g.pModel->GetComponents());
        if (c.strText.empty()) {
            EXPECT_THROW(g.pModel->GetTcvExcluded(), PreconditionViolation);
            continue;
        }
        std::string text;
        try {
            g.pModel->GetTcvExcluded();
        } catch (const NCError& e) {
            text = e.Why(std::locale::classic());
        }
        EXPECT_EQ(c.strText, text);
    }
}

// Jack-knife deviations and t intervals of the cross-validated predictions
// of new rows, the coefficients of each round's sub-model and the VIP of two
// components, against numpy and scipy
// (gen_pls_cv_jackknife.py).
TEST(PredictivePredictions, JackKnifeIntervalsAndVIPAgainstNumpy)
{
    NewGasolineRows g;
    ASSERT_TRUE(g.pred);
    auto ref = ModelTestData::ReadTagged("pls_cv_jackknife.txt");
    auto near = [](double e, double v, double rel) { EXPECT_NEAR(e, v, rel * std::max(1.0, std::fabs(e))); };
    const NCDataMatrix<float> cv = g.pred->GetYPredCV(1, 1, TriState::No, TriState::No);
    ASSERT_EQ(10, cv.SizeRows());
    ASSERT_EQ(7, cv.SizeColumns());
    const NCDataVector<float> sd = g.pred->GetYPredCVStdDev(1, 1, TriState::No, TriState::No);
    const NCDataMatrix<float> ci = g.pred->GetYPredCVStdDevConfInt(1, 1, TriState::No, TriState::No, -99.0f);
    EXPECT_EQ(6.0f, g.pred->GetCVStdDevDF(1));
    for (int i = 1; i <= 10; ++i) {
        SCOPED_TRACE(i);
        for (int r = 1; r <= 7; ++r)
            near(ref["ycv"][static_cast<size_t>(i - 1)][static_cast<size_t>(r - 1)], cv[i][r], 1e-4);
        near(ref["ycvsd"][0][static_cast<size_t>(i - 1)], sd[i], 1e-4);
        near(ref["ycvci"][0][static_cast<size_t>(i - 1)], ci[2][i], 1e-4);
        EXPECT_EQ(-ci[2][i], ci[1][i]);
    }
    // A level of 1 has no t value: every limit is missing, none infinite.
    const NCDataMatrix<float> all = g.pred->GetYPredCVStdDevConfInt(1, 1, TriState::No, TriState::No, 1.0f);
    ASSERT_EQ(all.SizeColumns(), 10);
    for (int i = 1; i <= 10; ++i)
        EXPECT_TRUE(all[1][i] == -99.0f && all[2][i] == -99.0f) << i;
    for (int r = 1; r <= 7; ++r) {
        SCOPED_TRACE(r);
        const NCDataMatrix<float> b = g.m->GetRawCVCoefficients(r, 1);
        ASSERT_EQ(41, b.SizeRows());
        for (int k = 1; k <= 41; ++k)
            near(ref["bcv"][static_cast<size_t>(r - 1)][static_cast<size_t>(k - 1)], b[k][1], 1e-4);
    }
    const NCDataVector<float> vip = g.m->GetVIP(2, TriState::No);
    ASSERT_EQ(41, vip.Size());
    for (int k = 1; k <= 41; ++k)
        near(ref["vip"][0][static_cast<size_t>(k - 1)], vip[k], 1e-4);
}

// A level outside [0, 1] stands for the model's confidence level, the level
// of its jack-knife intervals (the one a host sets and reads as the model's
// confidence level), not the level of its critical limits: with the two at
// 0.5 and 0.8 the interval is the one at 0.8.
TEST(PredictivePredictions, IntervalOfADefaultLevelIsAtTheModelsConfidenceLevel)
{
    NewGasolineRows g(0.5f, 0.8f);
    ASSERT_TRUE(g.pred);
    ASSERT_EQ(0.5f, g.m->GetModelOptions().mfConfidenceLevel);
    ASSERT_EQ(0.8f, g.m->GetModelOptions().mfSecondConfidenceLevel);
    const NCDataMatrix<float> at08 = g.pred->GetYPredCVStdDevConfInt(1, 1, TriState::No, TriState::No, 0.8f);
    const NCDataMatrix<float> at05 = g.pred->GetYPredCVStdDevConfInt(1, 1, TriState::No, TriState::No, 0.5f);
    ASSERT_EQ(2, at08.SizeRows());
    ASSERT_EQ(10, at08.SizeColumns());
    for (const float fLevel : {-99.0f, -1.0f, 1.5f}) {
        SCOPED_TRACE(fLevel);
        const NCDataMatrix<float> ci = g.pred->GetYPredCVStdDevConfInt(1, 1, TriState::No, TriState::No, fLevel);
        ASSERT_EQ(2, ci.SizeRows());
        ASSERT_EQ(10, ci.SizeColumns());
        for (int r = 1; r <= 2; ++r)
            for (int i = 1; i <= 10; ++i) {
                EXPECT_EQ(std::bit_cast<std::uint32_t>(at08[r][i]), std::bit_cast<std::uint32_t>(ci[r][i]))
                    << r << "," << i;
                EXPECT_NE(at05[r][i], ci[r][i]) << r << "," << i;
            }
    }
}

// Standardised Y of new rows: a column whose spread cannot be formed (one
// value repeated, or no more values than the degrees of freedom the model
// used) becomes missing instead of being divided by zero; with one degree of
// freedom left the residuals are divided by their spread.
TEST(PredictivePredictions, StandardisingADegenerateYColumnGivesMissing)
{
    NewGasolineRows g;
    const NCDataMatrix<float> Xn = ModelTestData::ToMatrix(g.ref["Xnew"]);
    const Row& yn = g.ref["ynew"][0];
    const auto predict = [&](const NCDataMatrix<float>& Y) {
        ObservationInfoVector obs;
        for (int i = 1; i <= 10; ++i)
            obs.push_back(g.p->AddObservation({'d' + std::to_string(i)}));
        const auto d = g.p->Data(Xn, Y, obs);
        return std::dynamic_pointer_cast<PredictivePredictions>(g.m->Predict(d.get(), nullptr));
    };
    const auto same = predict(NCDataMatrix<float>(10, 1, 0.25f));
    ASSERT_TRUE(same);
    const NCDataMatrix<float> S = same->GetYVariables(false, false, TriState::Yes);
    NCDataMatrix<float> few(10, 1, kMis);
    for (int i = 1; i <= 3; ++i)
        few(i, 1, static_cast<float>(yn[static_cast<size_t>(i - 1)]));
    // Two components and the centring take 3 degrees of freedom.
    const NCDataMatrix<float> E3 = predict(few)->GetYResiduals(2, false, false, TriState::Yes);
    few(4, 1, static_cast<float>(yn[3]));
    const auto four = predict(few);
    const NCDataMatrix<float> E4 = four->GetYResiduals(2, false, false, TriState::Yes);
    const NCDataMatrix<float> R4 = four->GetYResiduals(2, false, false, TriState::No);
    const double sd = std::sqrt(R4.GetColumnSS(1, R4.GetColumnMean(1)) / 1.0);
    for (int i = 1; i <= 10; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(kMis, S[i][1]);
        EXPECT_EQ(kMis, E3[i][1]);
        if (i <= 4)
            EXPECT_NEAR(R4[i][1] / sd, E4[i][1], 1e-5);
        else
            EXPECT_EQ(kMis, E4[i][1]);
    }
}

// A model whose stored cross-validation can be made to disagree with its
// options (as a damaged file): the cross-validate flag switched on after a
// fit without it, the rounds raised after the fit, or the cross-validated Y
// weights dropped.
class CVFlagPLS : public NCPLSModel
{
public:
    static std::shared_ptr<CVFlagPLS> Make(std::shared_ptr<ModelProject> p, const NCModelOptions& o)
    {
        return std::shared_ptr<CVFlagPLS>(new CVFlagPLS(1, std::move(p), &o, true));
    }
    void SwitchCrossValidationOn() { mModelOptions.mbCrossValidate = true; }
    void SetRounds(int R) { mModelOptions.miCVRounds = R; }
    void DropCrossValidatedYWeights() { mpCCVSets.reset(); }

private:
    using NCPLSModel::NCPLSModel;
};

// A two-component model of ten rows, and the predictions of three new rows
// made after the model has been changed.
struct CVFlagFixture
{
    explicit CVFlagFixture(bool bCrossValidate)
    {
        NCModelOptions o;
        o.mbCrossValidate = bCrossValidate;
        o.miCVRounds = 3;
        m = CVFlagPLS::Make(p, o);
        m->LoadWSData();
        EXPECT_TRUE(m->NextComponent(nullptr, true, true));
        EXPECT_TRUE(m->NextComponent(nullptr, true, true));
        EXPECT_EQ(2, m->GetComponents());
    }
    std::shared_ptr<NCPLSPredictions> Predict() const
    {
        ObservationInfoVector obs;
        for (int i = 1; i <= 3; ++i)
            obs.push_back(p->AddObservation({"cv" + std::to_string(++mNext)}));
        const auto d = p->Data(p->mX.GetRowSubMatrix(1, 3), p->mY.GetRowSubMatrix(1, 3), obs);
        return std::dynamic_pointer_cast<NCPLSPredictions>(m->Predict(d.get(), nullptr));
    }
    std::shared_ptr<XYProject> p = TenRowProject(4);
    std::shared_ptr<CVFlagPLS> m;
    mutable int mNext = 0;
};

// Every stored cross-validation set must hold a row for each round: a model
// that reads as cross-validated with fewer stored rounds than its options
// give (none at all, or one fewer) fails with an internal error instead of
// answering missing cross-validated predictions.
TEST(NCPLSModel, CrossValidatedPredictionsNeedEveryStoredRound)
{
    {
        // The fixture as fitted: three rounds, every prediction formed.
        CVFlagFixture f(true);
        const auto pred = f.Predict();
        ASSERT_TRUE(pred);
        const NCDataMatrix<float> cv = pred->GetYPredCV(2, 1, TriState::No, TriState::No);
        ASSERT_EQ(3, cv.SizeColumns());
        for (int n = 1; n <= 3; ++n)
            for (int r = 1; r <= 3; ++r) {
                double sum = 0;
                for (int b = 1; b <= 2; ++b)
                    sum += static_cast<double>((*pred->GetTCVSet(b))[r][n]) * (*f.m->GetCCVSet(b))[r][1];
                EXPECT_NEAR(sum, cv[n][r], 1e-5 * std::max(1.0, std::fabs(sum))) << n << "," << r;
            }
    }
    const struct
    {
        const char* name;
        bool bFitWithCrossValidation;
        int rounds;
    } cases[] = {
        {"no stored sets", false, 3},
        {"one stored round fewer", true, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CVFlagFixture f(c.bFitWithCrossValidation);
        f.m->SwitchCrossValidationOn();
        f.m->SetRounds(c.rounds);
        ASSERT_EQ(c.rounds, f.m->GetCVRounds());
        for (int a = 1; a <= 2; ++a) {
            SCOPED_TRACE(a);
            EXPECT_THROW(f.Predict()->GetYPredCV(a, 1, TriState::No, TriState::No), PreconditionViolation);
            EXPECT_THROW(f.Predict()->GetTCVSet(a), PreconditionViolation);
        }
    }
}

// A model that keeps its cross-validated loadings and weights but no
// cross-validated Y weights (a file written without them): the
// cross-validated predictions of new observations are missing, and no
// cross-validated score set is formed.
TEST(NCPLSModel, CrossValidatedPredictionsWithoutStoredYWeightsAreMissing)
{
    CVFlagFixture f(true);
    f.m->DropCrossValidatedYWeights();
    ASSERT_EQ(3, f.m->GetCVRounds());
    ASSERT_EQ(nullptr, f.m->GetCCVSet(1));
    ASSERT_EQ(3, f.m->GetPCVSet(2, TriState::No).SizeRows());
    ASSERT_EQ(3, f.m->GetWCVSet(2, TriState::No).SizeRows());
    const auto pred = f.Predict();
    ASSERT_TRUE(pred);
    for (int a = 1; a <= 2; ++a) {
        SCOPED_TRACE(a);
        NCDataMatrix<float> cv;
        ASSERT_NO_THROW(cv = pred->GetYPredCV(a, 1, TriState::No, TriState::No));
        ASSERT_EQ(3, cv.SizeRows());
        ASSERT_EQ(3, cv.SizeColumns());
        for (int n = 1; n <= 3; ++n)
            for (int r = 1; r <= 3; ++r)
                EXPECT_EQ(kMis, cv[n][r]) << n << "," << r;
        EXPECT_EQ(nullptr, pred->GetTCVSet(a));
    }
}
} // namespace kr_test_PLSModelTest
