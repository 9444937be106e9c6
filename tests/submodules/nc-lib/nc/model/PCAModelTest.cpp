#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <locale>
#include <sstream>

#include "ModelTestData.h"
#include "ProjectionTestModel.h"
#include "StreamEdit.h"
#include "nc/model/PCAModel.h"
#include "nc/mat/ThreadingControl.h"
#include "nc/model/ModelUtilities.h"
#include "nc/model/PCAPredictions.h"
#include "nc/util/NCError.h"
#include "utl/Precondition.h"
#include "utl/UserComm.h"

namespace kr_test_PCAModelTest
{

using ModelTestData::Row;

namespace
{
constexpr float kMis = -99.0f;

// Collects what a fit reports to the calling thread's sink.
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

struct Recording
{
    UserCommSwitcher<SinkRecorder> mSwitch;
    SinkRecorder& Sink() { return static_cast<SinkRecorder&>(*UserComm::GetUserComm()); }
};

// A PCA model 1 of the project on its data, with the given options. Models
// hold their project weakly: the projects made here live to the end.
std::shared_ptr<NCPCModel> NewModel(const std::shared_ptr<PSDataTestProject>& p,
                                    const NCModelOptions* pOptions = nullptr)
{
    static std::vector<std::shared_ptr<PSDataTestProject>> projects;
    projects.push_back(p);
    if (!p->GetModelInfo(1))
        p->AddModel(1, 0x101);
    auto m = NCPCModel::Create(1, p, pOptions);
    m->LoadWSData();
    return m;
}

NCDataMatrix<float> Gasoline()
{
    auto ref = ModelTestData::ReadTagged("gasoline_pca.txt");
    return ModelTestData::ToMatrix(ref["X"]);
}

// A small matrix of n rows and k columns with distinct values.
NCDataMatrix<float> Small(int n, int k)
{
    NCDataMatrix<float> X(n, k);
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= k; ++j)
            X(i, j, std::sin(static_cast<float>(i * 7 + j * 3)) + 0.1f * static_cast<float>(i * j));
    return X;
}

// Prediction data of new observations holding the rows of X, in the
// variables of the project.
std::unique_ptr<PSData> NewRows(const std::shared_ptr<PSDataTestProject>& p, const NCDataMatrix<float>& X)
{
    auto pX = std::make_unique<BlockData>();
    pX->mMatrix = X;
    pX->mbCentered = true;
    for (int k = 1; k <= X.SizeColumns(); ++k)
        pX->mColumnTerms.AppendTerm(ColumnTerm(NCUIntVector({p->mVarIDs[k]}), TermLagInfoVector(), nullptr));
    ObservationInfoVector obs;
    for (int r = 1; r <= X.SizeRows(); ++r)
        obs.push_back(p->AddObservation({"new" + std::to_string(r)}));
    return std::make_unique<PSData>(std::static_pointer_cast<const DatasetProjectServices>(p), std::move(pX), nullptr,
                                    std::move(obs), nullptr);
}

std::string Bytes(const UStreamBase& o)
{
    return StreamEdit::Bytes(o);
}

// The head of a directory of that capacity holding exactly these ids.
std::string Head(std::uint16_t nCapacity, const std::vector<std::uint16_t>& ids)
{
    std::string h = std::string("zA\x02\x00", 4) + StreamEdit::Raw(nCapacity) +
                    StreamEdit::Raw(static_cast<std::uint16_t>(ids.size()));
    for (const std::uint16_t id : ids)
        h += StreamEdit::Raw(id);
    return h;
}
} // namespace

// Seven-fold cross-validated fit of the gasoline spectra: R2X and T2 as
// scikit-learn gives them, one Q2V row and one seven-round loading and
// score set per component, verdicts from the significance rules.
TEST(NCPCModel, GasolineFitWithCrossValidation)
{
    auto ref = ModelTestData::ReadTagged("gasoline_pca.txt");
    auto p = PSDataTestProject::Make(ModelTestData::ToMatrix(ref["X"]));
    auto m = NewModel(p);
    for (int a = 1; a <= 3; ++a)
        ASSERT_TRUE(m->NextComponent(nullptr, false, false)) << a;
    ASSERT_EQ(3, m->GetComponents());
    EXPECT_EQ(7, m->GetCVRounds());
    for (int a = 1; a <= 3; ++a) {
        SCOPED_TRACE(a);
        EXPECT_NEAR(ref["ratio"][0][static_cast<size_t>(a - 1)], m->GetR2X(a), 1e-4);
        const NCDataVector<float> t2 = m->GetT2(a);
        for (int k = 1; k <= 60; k += 7)
            EXPECT_NEAR(ref["t2"][static_cast<size_t>(a - 1)][static_cast<size_t>(k - 1)], t2[k],
                        1e-3 * std::max(1.0f, t2[k]));
        EXPECT_EQ(7, m->GetPCVSet(a, TriState::No).SizeRows());
        EXPECT_EQ(7, m->GetTCVSet(a)->SizeRows());
        EXPECT_GT(m->GetQ2(a), m->GetQ2Lim(a) - 1.0f);
        EXPECT_NE(kMis, m->GetQ2Cum(a));
        EXPECT_NE(SignificanceE::NA, m->GetSignificanceVector()[a]);
    }
    // The score sets, like the loading sets, are indexed by component: 0 or
    // one beyond the stored sets breaks the lookup's precondition.
    EXPECT_EQ(3, m->SizeTCVSets());
    for (int a : {0, 4}) {
        EXPECT_THROW(m->GetTCVSet(a), PreconditionViolation) << a;
        EXPECT_THROW(m->GetTCVStdDev(a), PreconditionViolation) << a;
        EXPECT_THROW(m->GetPCVSet(a, TriState::No), PreconditionViolation) << a;
    }
    ASSERT_NE(nullptr, m->GetQ2V());
    EXPECT_EQ(3, m->GetQ2V()->SizeRows());
    EXPECT_EQ(41, m->GetQ2VCum()->SizeColumns());
    EXPECT_EQ(SignificanceE::R1, m->GetSignificanceVector()[1]);
    // Each component saved the model and told the project.
    EXPECT_EQ((std::vector<int>{1, 1, 1}), p->mComponentsChanged);
    EXPECT_TRUE(p->mpSource->StreamExists("ncmodel1"));
    EXPECT_GT(m->GetIterationsUsed(), 0);
}

// Scores, loadings and R2X of the reference sets (linnerud, diabetes and
// yarn, centred) against scikit-learn's PCA and R's prcomp, up to the sign
// of each component.
TEST(NCPCModel, ReferenceSetsAgainstScikitLearnAndR)
{
    for (const ModelTestData::ReferenceSet& c : ModelTestData::ReferenceSets()) {
        SCOPED_TRACE(c.file);
        auto ref = ModelTestData::ReadTagged(c.file);
        auto m = NewModel(PSDataTestProject::Make(ModelTestData::ToMatrix(ref["X"])));
        for (int a = 1; a <= c.A; ++a)
            ASSERT_TRUE(m->NextComponent(nullptr, true, false)) << a;
        const NCDataMatrix<float> T = m->GetT(), P = m->GetP(TriState::No);
        for (int a = 1; a <= c.A; ++a) {
            SCOPED_TRACE(a);
            const Row& t = ref["pT"][static_cast<size_t>(a - 1)];
            const Row& pl = ref["pP"][static_cast<size_t>(a - 1)];
            // NIPALS stops on the change of the scores, so components of
            // close eigenvalues agree to a share of the component's largest
            // value rather than of each element.
            const auto largest = [](const Row& r) {
                double m = 1e-30;
                for (const double v : r)
                    m = std::max(m, std::fabs(v));
                return m;
            };
            const double tScale = largest(t), pScale = largest(pl);
            const float s = (T[a][1] > 0) == (t[0] > 0) ? 1.0f : -1.0f;
            for (size_t i = 0; i < t.size(); ++i)
                EXPECT_NEAR(t[i], s * T[a][static_cast<int>(i) + 1], 2e-4 * tScale);
            for (size_t k = 0; k < pl.size(); ++k)
                EXPECT_NEAR(pl[k], s * P[a][static_cast<int>(k) + 1], 2e-4 * pScale);
            EXPECT_NEAR(ref["pr2x"][0][static_cast<size_t>(a - 1)], m->GetR2X(a), 1e-4);
        }
    }
}

// The default observation groups use min(N, K, rounds) groups.
TEST(NCPCModel, DefaultObservationGroups)
{
    struct Case
    {
        int n, k;
        std::vector<int> expected;
    };
    for (const Case& c : {Case{3, 10, {1, 2, 0}}, Case{50, 4, {1, 2, 3, 0, 1, 2, 3, 0}}}) {
        auto m = NewModel(PSDataTestProject::Make(Small(c.n, c.k)));
        const NCIntegralVector<int, -99> g = m->GetObservationCVGroupsVector();
        ASSERT_EQ(c.n, g.Size());
        for (size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_EQ(c.expected[i], g[static_cast<int>(i) + 1]) << c.n << " " << i;
    }
}

// No rounds leave one group of every observation, as a single round does.
TEST(NCPCModel, NoRoundsGiveOneGroup)
{
    NCModelOptions o;
    o.miCVRounds = 0;
    auto m = NewModel(PSDataTestProject::Make(Small(5, 3)), &o);
    ASSERT_EQ(0, m->GetModelOptions().miCVRounds);
    NCIntegralVector<int, -99> g;
    ASSERT_NO_THROW(g = m->GetObservationCVGroupsVector());
    ASSERT_EQ(5, g.Size());
    for (int i = 1; i <= 5; ++i)
        EXPECT_EQ(0, g[i]) << i;
}

// Too few observations is information (level 0), too few variables a fatal
// error; the model keeps its components either way.
TEST(NCPCModel, TooFewObservationsOrVariables)
{
    Recording rec;
    auto m = NewModel(PSDataTestProject::Make(Small(3, 6)));
    EXPECT_TRUE(m->NextComponent(nullptr, false, false));
    EXPECT_TRUE(m->NextComponent(nullptr, false, false));
    EXPECT_FALSE(m->NextComponent(nullptr, false, false));
    EXPECT_EQ(2, m->GetComponents());
    ASSERT_EQ(1u, rec.Sink().mInform.size());
    EXPECT_EQ("The workset does not have enough observations to calculate more components.", rec.Sink().mInform[0]);
    EXPECT_TRUE(rec.Sink().mFatal.empty());

    auto w = NewModel(PSDataTestProject::Make(Small(9, 2)));
    EXPECT_TRUE(w->NextComponent(nullptr, false, false));
    EXPECT_TRUE(w->NextComponent(nullptr, false, false));
    EXPECT_FALSE(w->NextComponent(nullptr, false, false));
    ASSERT_EQ(1u, rec.Sink().mFatal.size());
    EXPECT_EQ("The workset does not have enough variables to calculate more components.", rec.Sink().mFatal[0]);
    EXPECT_EQ(2, w->GetComponents());
    EXPECT_EQ(2, w->GetComputedComponents());
}

// Rounds are cut to what the data allow: 5 observations give 5 rounds;
// one round means no cross-validation ("NA"); the option off as well.
TEST(NCPCModel, RoundsFollowTheData)
{
    auto m = NewModel(PSDataTestProject::Make(Small(5, 8)));
    ASSERT_TRUE(m->NextComponent(nullptr, false, false));
    EXPECT_EQ(5, m->GetCVRounds());
    EXPECT_EQ(5, m->GetPCVSet(1, TriState::No).SizeRows());

    NCModelOptions one;
    one.miCVRounds = 1;
    auto m1 = NewModel(PSDataTestProject::Make(Small(12, 8)), &one);
    ASSERT_TRUE(m1->NextComponent(nullptr, false, false));
    EXPECT_EQ(0, m1->GetCVRounds());
    EXPECT_EQ(kMis, m1->GetQ2(1));
    EXPECT_EQ(kMis, m1->GetQ2Cum(1));
    EXPECT_EQ(kMis, m1->GetQ2Lim(1));
    EXPECT_EQ(SignificanceE::NA, m1->GetSignificanceVector()[1]);

    NCModelOptions off;
    off.mbCrossValidate = false;
    auto m0 = NewModel(PSDataTestProject::Make(Small(12, 8)), &off);
    ASSERT_TRUE(m0->NextComponent(nullptr, false, false));
    ASSERT_TRUE(m0->NextComponent(nullptr, false, false));
    EXPECT_EQ(nullptr, m0->GetQ2V());
    EXPECT_EQ(SignificanceE::NA, m0->GetSignificanceVector()[1]);
    EXPECT_EQ(SignificanceE::NA, m0->GetSignificanceVector()[2]);
}

// Groups that do not fit the rounds (a group number at or above them, also
// after the data cut the rounds) are not used: the fit cross-validates with
// the default groups, as a model without groups of its own does, and never
// fails.
TEST(NCPCModel, GroupsOutsideTheRoundsAreNotUsed)
{
    using Groups = NCIntegralVector<int, -99>;
    struct Case
    {
        const char* name;
        int n, k, rounds;
        Groups obs, var;
    };
    const Case cases[] = {
        {"observation group at the rounds", 12, 8, 3, {0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 3}, {0, 1, 2, 0, 1, 2, 0, 1}},
        {"observation group above the rounds",
         12,
         8,
         3,
         {7, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2},
         {0, 1, 2, 0, 1, 2, 0, 1}},
        {"variable group above the rounds", 12, 8, 3, {0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2}, {0, 1, 2, 0, 5, 2, 0, 1}},
        // Seven rounds over four X terms become four: groups 4 to 6 no
        // longer fit. The variable groups are the reference's own.
        {"rounds cut by the data", 12, 4, 7, {0, 1, 2, 3, 4, 5, 6, 0, 1, 2, 3, 4}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NCModelOptions o;
        o.miCVRounds = c.rounds;
        auto ref = NewModel(PSDataTestProject::Make(Small(c.n, c.k)), &o);
        for (int a = 1; a <= 2; ++a)
            ASSERT_TRUE(ref->NextComponent(nullptr, true, false)) << a;
        auto m = NewModel(PSDataTestProject::Make(Small(c.n, c.k)), &o);
        m->SetVariableCVVector(c.var.Size() > 0 ? c.var : ref->GetVariableCVGroups(), c.rounds);
        m->SetObservationCVGroups(&c.obs, c.rounds);
        for (int a = 1; a <= 2; ++a)
            ASSERT_TRUE(m->NextComponent(nullptr, true, false)) << a;
        const int R = std::min({c.rounds, c.n, c.k});
        EXPECT_EQ(R, m->GetCVRounds());
        for (int a = 1; a <= 2; ++a) {
            EXPECT_NE(kMis, m->GetQ2(a)) << a;
            EXPECT_EQ(ref->GetQ2(a), m->GetQ2(a)) << a;
            EXPECT_EQ(ref->GetQ2Cum(a), m->GetQ2Cum(a)) << a;
            const NCDataMatrix<float> P = m->GetPCVSet(a, TriState::No), Pref = ref->GetPCVSet(a, TriState::No);
            ASSERT_EQ(R, P.SizeRows()) << a;
            ASSERT_EQ(Pref.SizeColumns(), P.SizeColumns()) << a;
            for (int r = 1; r <= R; ++r)
                for (int k = 1; k <= P.SizeColumns(); ++k)
                    EXPECT_EQ(Pref[r][k], P[r][k]) << a << " " << r << " " << k;
        }
    }
}

// Lowering the count keeps the components; the next one is re-admitted
// without computing (same scores, no new Q2V row).
TEST(NCPCModel, LoweredComponentsAreReadmitted)
{
    auto m = NewModel(PSDataTestProject::Make(Gasoline()));
    for (int a = 1; a <= 3; ++a)
        ASSERT_TRUE(m->NextComponent(nullptr, false, false));
    const NCDataMatrix<float> T = m->GetT();
    const int verdict2 = m->GetSignificanceVector()[2];
    m->SetNumberOfComponents(1);
    EXPECT_EQ(1, m->GetComponents());
    EXPECT_EQ(3, m->GetComputedComponents());
    ASSERT_TRUE(m->NextComponent(nullptr, false, false));
    EXPECT_EQ(2, m->GetComponents());
    EXPECT_EQ(3, m->GetQ2V()->SizeRows());
    EXPECT_EQ(verdict2, m->GetSignificanceVector()[2]);
    const NCDataMatrix<float> T2 = m->GetT();
    for (int k = 1; k <= 60; ++k)
        EXPECT_EQ(T[2][k], T2[2][k]);
}

// Write, read, write gives the same bytes; the "PCA" directory holds
// exactly the entries of its table; a read model has no core (0
// iterations) and rebuilds it for the next component.
TEST(NCPCModel, StreamRoundTripAndEntryTable)
{
    auto p = PSDataTestProject::Make(Gasoline());
    auto m = NewModel(p);
    ASSERT_TRUE(m->NextComponent(nullptr, false, false));
    ASSERT_TRUE(m->NextComponent(nullptr, false, false));
    const std::string bytes = Bytes(*m);

    // Golden layout: header "PCA" 4 first, the OnMo part, then the
    // directory of capacity 3 with entries 2, 3 and 4.
    ASSERT_EQ(std::string("\x03\x00PCA\x04\x00", 7), bytes.substr(0, 7));
    const std::size_t at = bytes.find(Head(3, {2, 3, 4}));
    ASSERT_NE(std::string::npos, at);
    StreamEdit::Record r = StreamEdit::Split(bytes, at);
    ASSERT_EQ(3u, r.mItems.size());
    EXPECT_EQ(Bytes(*m->GetQ2V()), StreamEdit::Relocate(r.mItems[2].mstrBytes, r.mItems[2].mnOrigin, 0));
    EXPECT_EQ(Bytes(*m->GetQ2VCum()), StreamEdit::Relocate(r.mItems[3].mstrBytes, r.mItems[3].mnOrigin, 0));
    EXPECT_EQ(Bytes(m->GetVariableCVGroups()), StreamEdit::Relocate(r.mItems[4].mstrBytes, r.mItems[4].mnOrigin, 0));
    EXPECT_TRUE(r.mstrTail.empty());
    StreamEdit::Record golden;
    golden.mstrHead = r.mstrHead;
    golden.mnCapacity = 3;
    golden.mItems[2] = StreamEdit::Item(Bytes(*m->GetQ2V()));
    golden.mItems[3] = StreamEdit::Item(Bytes(*m->GetQ2VCum()));
    golden.mItems[4] = StreamEdit::Item(Bytes(m->GetVariableCVGroups()));
    EXPECT_EQ(bytes, golden.Write());

    auto back = NCPCModel::Create(1, p, nullptr);
    ASSERT_TRUE(StreamEdit::ReadBytes(bytes, static_cast<UStreamBase&>(*back)));
    EXPECT_EQ(bytes, Bytes(*back));
    EXPECT_EQ(0, back->GetIterationsUsed());
    EXPECT_EQ(2, back->GetComponents());
    ASSERT_TRUE(back->NextComponent(nullptr, false, false));
    ASSERT_TRUE(m->NextComponent(nullptr, false, false));
    EXPECT_EQ(Bytes(*m), Bytes(*back));

    // Never cross-validated: entry 4 alone; read back without Q2V.
    NCModelOptions off;
    off.mbCrossValidate = false;
    auto n = NewModel(p, &off);
    ASSERT_TRUE(n->NextComponent(nullptr, false, false));
    const std::string plain = Bytes(*n);
    ASSERT_NE(std::string::npos, plain.find(Head(3, {4})));
    StreamEdit::Record rp = StreamEdit::Split(plain, plain.find(Head(3, {4})));
    ASSERT_EQ(1u, rp.mItems.size());
    EXPECT_EQ(1u, rp.mItems.count(4));
    auto nb = NCPCModel::Create(1, p, nullptr);
    ASSERT_TRUE(StreamEdit::ReadBytes(plain, static_cast<UStreamBase&>(*nb)));
    EXPECT_EQ(nullptr, nb->GetQ2V());
    // Without entry 4 the variable groups stay empty.
    rp.mItems.erase(4);
    auto nc = NCPCModel::Create(1, p, nullptr);
    ASSERT_TRUE(StreamEdit::ReadBytes(rp.Write(), static_cast<UStreamBase&>(*nc)));
    EXPECT_EQ(0, nc->GetVariableCVGroups().Size());
}

// Damaged "PCA" records: another version, Q2V rows beyond the computed
// components, groups of the wrong length or negative; each read fails.
TEST(NCPCModel, DamagedRecordsAreRefused)
{
    auto p = PSDataTestProject::Make(Gasoline());
    auto m = NewModel(p);
    ASSERT_TRUE(m->NextComponent(nullptr, false, false));
    const std::string bytes = Bytes(*m);
    const StreamEdit::Record r = StreamEdit::Split(bytes, bytes.find(Head(3, {2, 3, 4})));
    NCDataMatrix<float> threeRows(3, 41, 0.5f);
    NCIntegralVector<int, -99> shortGroups(5, 1), negative(41, 0);
    negative(7) = -3;
    std::vector<std::pair<const char*, StreamEdit::Record>> cases;
    StreamEdit::Record v3 = r;
    v3.SetVersion(3);
    cases.emplace_back("version 3", v3);
    StreamEdit::Record rows = r;
    rows.mItems[2] = StreamEdit::Item(Bytes(threeRows));
    cases.emplace_back("Q2V rows", rows);
    for (const int item : {2, 3}) {
        StreamEdit::Record columns = r;
        columns.mItems[item] = StreamEdit::Item(Bytes(NCDataMatrix<float>(1, 40, 0.5f)));
        cases.emplace_back(item == 2 ? "Q2V columns" : "cumulative Q2V columns", columns);
    }
    StreamEdit::Record cumRows = r;
    cumRows.mItems[3] = StreamEdit::Item(Bytes(threeRows));
    cases.emplace_back("cumulative Q2V rows", cumRows);
    StreamEdit::Record g1 = r;
    g1.mItems[4] = StreamEdit::Item(Bytes(shortGroups));
    cases.emplace_back("short groups", g1);
    StreamEdit::Record g2 = r;
    g2.mItems[4] = StreamEdit::Item(Bytes(negative));
    cases.emplace_back("negative group", g2);
    StreamEdit::Record cut = r;
    cut.mItems[3] = StreamEdit::Item(StreamEdit::Bytes(NCIntegralVector<int, -99>(4, 1)));
    cases.emplace_back("unreadable Q2V", cut);
    for (auto& [name, rec] : cases) {
        auto back = NCPCModel::Create(1, p, nullptr);
        EXPECT_FALSE(StreamEdit::ReadBytes(rec.Write(), static_cast<UStreamBase&>(*back))) << name;
    }
    // The record as written reads.
    auto same = NCPCModel::Create(1, p, nullptr);
    EXPECT_TRUE(StreamEdit::ReadBytes(r.Write(), static_cast<UStreamBase&>(*same)));
}

// Options and groups of an unfitted model; refusals of a fitted one.
TEST(NCPCModel, OptionsAndVariableGroups)
{
    auto p = PSDataTestProject::Make(Small(12, 6));
    auto m = NewModel(p);
    m->SetVariableCVVector(NCIntegralVector<int, -99>{0, 1, 2, 0, 1, 2}, 3);
    EXPECT_EQ(3, m->GetCVRounds());
    NCModelOptions o = m->GetModelOptions();
    m->SetModelOptions(&o);
    EXPECT_EQ(6, m->GetVariableCVGroups().Size());
    o.miCVRounds = 4;
    m->SetModelOptions(&o);
    EXPECT_EQ(0, m->GetVariableCVGroups().Size());
    ASSERT_TRUE(m->NextComponent(nullptr, false, false));
    std::string text;
    try {
        m->SetVariableCVVector(NCIntegralVector<int, -99>{0, 1, 2, 0, 1, 2}, 3);
    } catch (const NCError& e) {
        text = e.Why(std::locale::classic());
    }
    EXPECT_EQ("Cross-validation groups can only be set if the model is unfitted.", text);
    EXPECT_EQ(4, m->GetCVRounds());
}

// A model without a Y block has no Y variables to give.
TEST(NCPCModel, AskingForYIsAnInternalError)
{
    auto m = NewModel(PSDataTestProject::Make(Small(12, 6)));
    ASSERT_TRUE(m->NextComponent(nullptr, false, false));
    std::string text;
    try {
        static_cast<const ModelPredictionBase&>(*m).GetYVariables(true, true);
    } catch (const NCInternalError& e) {
        text = e.Why(std::locale::classic());
    }
    EXPECT_NE(text.find("Tried to get Y for PC model"), std::string::npos) << text;
    EXPECT_EQ(nullptr, m->GetPredictiveModel());
}

// A failed step restores the model: without workset data the model cannot
// even be loaded; the failure is reported, not thrown.
TEST(NCPCModel, FailedStepIsRestoredAndReported)
{
    Recording rec;
    auto p = PSDataTestProject::Make(Small(12, 6));
    auto m = NewModel(p);
    ASSERT_TRUE(m->NextComponent(nullptr, false, false));
    // The stored model is the restore point; the data go away, so the core
    // cannot be rebuilt and the residuals cannot be loaded.
    auto back = NCPCModel::Create(1, p, nullptr);
    ASSERT_TRUE(StreamEdit::ReadBytes(p->mpSource->mStreams["ncmodel1"], static_cast<UStreamBase&>(*back)));
    p->mbNoData = true;
    EXPECT_FALSE(back->NextComponent(nullptr, false, false));
    ASSERT_EQ(1u, rec.Sink().mFatal.size());
    EXPECT_EQ("Model residuals could not be loaded.", rec.Sink().mFatal[0]);
    EXPECT_EQ(1, back->GetComponents());
    EXPECT_EQ(1, back->GetComputedComponents());
    // Data back: the next component goes on from the stored one.
    p->mbNoData = false;
    EXPECT_TRUE(back->NextComponent(nullptr, false, false));
    EXPECT_TRUE(m->NextComponent(nullptr, false, false));
    EXPECT_EQ(Bytes(*m), Bytes(*back));

    // Never stored and no data: clearing and reloading fails too.
    auto q = PSDataTestProject::Make(Small(12, 6));
    q->AddModel(1, 0x101);
    auto fresh = NCPCModel::Create(1, q, nullptr);
    q->mbNoData = true;
    EXPECT_FALSE(fresh->NextComponent(nullptr, false, false));
    ASSERT_EQ(2u, rec.Sink().mFatal.size());
    EXPECT_EQ("Could not load the workset.", rec.Sink().mFatal[1]);
}

// An automatic fit whose store fails is reported and leaves the model with
// the components the stored model holds; a later fit stores them.
TEST(NCPCModel, AutoFitWhoseStoreFailsKeepsTheStoredComponents)
{
    auto p = PSDataTestProject::Make(Gasoline().GetRowSubMatrix(1, 50));
    auto m = NewModel(p);
    p->mpSource->mRefused = {"ncmodel1"};
    try {
        m->AutoFit(nullptr);
        ADD_FAILURE() << "the fit reported no failure";
    } catch (const NCError& e) {
        EXPECT_EQ(e.GetInvariantText(), "Could not save the model.");
    }
    EXPECT_EQ(m->GetComponents(), 0);
    EXPECT_FALSE(p->mpSource->StreamExists("ncmodel1"));
    p->mpSource->mRefused.clear();
    m->AutoFit(nullptr);
    const int A = m->GetComponents();
    EXPECT_GE(A, 1);
    auto back = NCPCModel::Create(1, p, nullptr);
    ASSERT_TRUE(StreamEdit::ReadBytes(p->mpSource->mStreams["ncmodel1"], static_cast<UStreamBase&>(*back)));
    EXPECT_EQ(back->GetComponents(), A);
}

// A store that the disk cuts short leaves no partly written record: the
// record of a model never stored before is removed (the model reads back
// unfitted from its workset data); a model stored before is stored again
// with the components it had.
TEST(NCPCModel, AutoFitWhoseStoreIsCutShortLeavesAProjectThatReadsBack)
{
    for (const bool bStoredBefore : {false, true}) {
        SCOPED_TRACE(bStoredBefore ? "stored with one component" : "never stored");
        auto p = PSDataTestProject::Make(Gasoline().GetRowSubMatrix(1, 50));
        auto m = NewModel(p);
        if (bStoredBefore) {
            ASSERT_TRUE(m->NextComponent(nullptr, false, false));
            ASSERT_TRUE(p->mpSource->StreamExists("ncmodel1"));
        }
        p->mpSource->mCutAfter["ncmodel1"] = 100;
        EXPECT_THROW(m->AutoFit(nullptr), NCError);
        EXPECT_EQ(m->GetComponents(), bStoredBefore ? 1 : 0);
        EXPECT_EQ(p->mpSource->StreamExists("ncmodel1"), bStoredBefore);
        EXPECT_EQ(p->ReadIsModelFitted(1), bStoredBefore);
        // As the project reads the model back.
        auto back = NCPCModel::Create(1, p, nullptr);
        if (bStoredBefore)
            ASSERT_TRUE(StreamEdit::ReadBytes(p->mpSource->mStreams["ncmodel1"], static_cast<UStreamBase&>(*back)));
        else
            back->LoadWSData();
        EXPECT_EQ(back->GetComponents(), m->GetComponents());
    }
    // A single step whose first store is cut short reports the failure and
    // removes the record it began; the component stays in memory.
    Recording rec;
    auto q = PSDataTestProject::Make(Gasoline().GetRowSubMatrix(1, 50));
    auto step = NewModel(q);
    q->mpSource->mCutAfter["ncmodel1"] = 100;
    EXPECT_FALSE(step->NextComponent(nullptr, false, false));
    ASSERT_EQ(rec.Sink().mFatal.size(), 1u);
    EXPECT_EQ(rec.Sink().mFatal[0], "Could not save the model.");
    EXPECT_FALSE(q->mpSource->StreamExists("ncmodel1"));
    EXPECT_EQ(step->GetComputedComponents(), 1);
}

// A store over the stored record that the disk cuts short leaves that record
// as it was: a single step's store, and an automatic fit whose store and the
// record put back are both cut short (the fit then stores the components the
// record held).
TEST(NCPCModel, AStoreCutShortOverTheStoredRecordLeavesItWhole)
{
    for (const int nCuts : {1, 2}) {
        SCOPED_TRACE(nCuts);
        Recording rec;
        auto p = PSDataTestProject::Make(Gasoline().GetRowSubMatrix(1, 50));
        auto m = NewModel(p);
        ASSERT_TRUE(m->NextComponent(nullptr, false, false));
        const std::string stored = p->mpSource->mStreams["ncmodel1"];
        const auto cut = [&] {
            p->mpSource->mCutAfter["ncmodel1"] = 100;
            p->mpSource->mCutWrites["ncmodel1"] = nCuts;
        };
        const auto readsBackWithOneComponent = [&] {
            auto back = NCPCModel::Create(1, p, nullptr);
            ASSERT_TRUE(StreamEdit::ReadBytes(p->mpSource->mStreams["ncmodel1"], static_cast<UStreamBase&>(*back)));
            EXPECT_EQ(back->GetComponents(), 1);
        };
        if (nCuts == 1) {
            cut();
            EXPECT_FALSE(m->NextComponent(nullptr, false, false));
            ASSERT_EQ(rec.Sink().mFatal.size(), 1u);
            EXPECT_EQ(rec.Sink().mFatal[0], "Could not save the model.");
            EXPECT_TRUE(p->mpSource->mStreams["ncmodel1"] == stored);
            readsBackWithOneComponent();
            // Back to the stored component for the fit below.
            m->SetNumberOfComponents(1);
        }
        cut();
        EXPECT_THROW(m->AutoFit(nullptr), NCError);
        EXPECT_EQ(m->GetComponents(), 1);
        EXPECT_TRUE(p->ReadIsModelFitted(1));
        readsBackWithOneComponent();
    }
}

// The T2 range of a prediction set is T2 up to the last component less T2
// up to the one before the first; an observation without T2 has no range.
TEST(NCPCModel, T2RangeOfPredictionsKeepsMissingT2Missing)
{
    const NCDataMatrix<float> X = Gasoline();
    auto p = PSDataTestProject::Make(X.GetRowSubMatrix(1, 50));
    auto m = NewModel(p);
    for (int a = 1; a <= 3; ++a)
        ASSERT_TRUE(m->NextComponent(nullptr, false, false)) << a;
    NCDataMatrix<float> rows = X.GetRowSubMatrix(51, 60);
    for (int k = 1; k <= rows.SizeColumns(); ++k)
        rows(3, k, kMis);
    auto d = NewRows(p, rows);
    const auto pred = m->Predict(d.get(), "new");
    ASSERT_NE(nullptr, pred);
    const NCDataVector<float> t3 = pred->GetT2(3), t1 = pred->GetT2(1);
    ASSERT_EQ(kMis, t3[3]);
    ASSERT_EQ(kMis, t1[3]);
    const auto range = ModelUtilities::GetT2RangePSMatrix(*p, 2, 3, *pred);
    ASSERT_NE(nullptr, range);
    ASSERT_EQ(1, range->SizeRows());
    ASSERT_EQ(10, range->SizeColumns());
    for (int i = 1; i <= 10; ++i) {
        if (i == 3) {
            EXPECT_EQ(kMis, (*range)[1][i]);
            continue;
        }
        ASSERT_NE(kMis, t3[i]) << i;
        EXPECT_FLOAT_EQ(t3[i] - t1[i], (*range)[1][i]) << i;
    }
}

// Predictions of new rows are the same before and after a save and read:
// scores, DModX, PModX, T2 and the cross-validated scores.
TEST(NCPCModel, PredictionsSurviveSaveAndRead)
{
    const NCDataMatrix<float> X = Gasoline();
    auto p = PSDataTestProject::Make(X.GetRowSubMatrix(1, 50));
    auto m = NewModel(p);
    m->AutoFit(nullptr);
    const int A = m->GetComponents();
    ASSERT_GE(A, 1);
    auto MakeData = [&] { return NewRows(p, X.GetRowSubMatrix(51, 60)); };
    auto d1 = MakeData();
    const auto before = m->Predict(d1.get(), "before");
    auto back = NCPCModel::Create(1, p, nullptr);
    ASSERT_TRUE(StreamEdit::ReadBytes(p->mpSource->mStreams["ncmodel1"], static_cast<UStreamBase&>(*back)));
    auto d2 = MakeData();
    const auto after = back->Predict(d2.get(), nullptr);
    ASSERT_NE(nullptr, dynamic_cast<const NCPCPredictions*>(after.get()));
    EXPECT_EQ(A, after->GetComponents());
    auto same = [](const NCDataVector<float>& a, const NCDataVector<float>& b) {
        ASSERT_EQ(a.Size(), b.Size());
        for (int i = 1; i <= a.Size(); ++i)
            EXPECT_EQ(a[i], b[i]) << i;
    };
    for (int a = 1; a <= A; ++a) {
        same(before->GetT()[a], after->GetT()[a]);
        same(before->GetDModX(a, TriState::Default, TriState::Default),
             after->GetDModX(a, TriState::Default, TriState::Default));
        same(before->GetPModX(a), after->GetPModX(a));
        same(before->GetT2(a), after->GetT2(a));
        ASSERT_NE(nullptr, before->GetTCVSet(a));
        EXPECT_EQ(7, before->GetTCVSet(a)->SizeRows());
        EXPECT_EQ(10, before->GetTCVSet(a)->SizeColumns());
        same(before->GetTCVStdDev(a), after->GetTCVStdDev(a));
    }
    EXPECT_EQ("before", before->GetTitle());
}

// The fit with cross-validation and the predictions of new rows give the same
// bytes on one thread and on four.
TEST(NCPCModel, BitIdenticalForAnyThreadCount)
{
    using NCMultiThreading::ThreadingControl;
    const int nSaved = ThreadingControl::GetNumberOfProcessors();
    const bool bSavedOn = ThreadingControl::IsThreadingOn();
    const NCDataMatrix<float> X = Gasoline();
    auto run = [&](int threads, std::string& rModel, std::string& rPred) {
        ThreadingControl::SetNumberOfProcessors(threads);
        ThreadingControl::SetThreadingIsOn(threads > 1);
        auto p = PSDataTestProject::Make(X.GetRowSubMatrix(1, 50));
        auto m = NewModel(p);
        for (int a = 1; a <= 3; ++a)
            ASSERT_TRUE(m->NextComponent(nullptr, true, false)) << a;
        rModel = Bytes(*m);
        const auto d = NewRows(p, X.GetRowSubMatrix(51, 60));
        const auto pred = m->Predict(d.get(), nullptr);
        rPred = Bytes(pred->GetT()) + Bytes(pred->GetDModX(3, TriState::Yes, TriState::Yes)) + Bytes(pred->GetT2(3)) +
                Bytes(*pred->GetTCVSet(2));
    };
    std::string m1, p1, m4, p4;
    run(1, m1, p1);
    run(4, m4, p4);
    ThreadingControl::SetNumberOfProcessors(nSaved);
    ThreadingControl::SetThreadingIsOn(bSavedOn);
    EXPECT_FALSE(m1.empty());
    EXPECT_TRUE(m1 == m4);
    EXPECT_TRUE(p1 == p4);
}
} // namespace kr_test_PCAModelTest
