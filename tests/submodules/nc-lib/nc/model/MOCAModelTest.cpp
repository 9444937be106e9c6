// MOCAModel: blocks, variances and correlation loadings of stored scores
// against numpy (tests/fixtures/model/o2pls/gen_o2pls_reference.py), the
// "MultiblockModel" stream with its optional and checked entries, frozen
// cross-validation settings and a fit through the MOCA core.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "ModelTestData.h"
#include "ModelTestProject.h"
#include "StreamEdit.h"
#include "dvstream/GenericStreamFuncs.h"
#include "nc/model/MOCAModel.h"
#include "nc/util/NCError.h"
#include "nc/workset/BlockData.h"
#include "nc/workset/PSData.h"
#include "tests/submodules/common-lib/dvstream/StoredVersionCheck.h"

using ModelTestData::Row;

namespace
{
class MOCATestProject : public ModelTestProject
{
public:
    static std::shared_ptr<MOCATestProject> Make(const NCDataMatrix<float>& X)
    {
        auto p = std::make_shared<MOCATestProject>();
        p->mX = X;
        const auto ids = p->AddNumberedVariables(X.SizeColumns());
        for (int k = 1; k <= X.SizeColumns(); ++k)
            p->mTerms.AppendTerm(ColumnTerm(NCUIntVector({ids[k]}), TermLagInfoVector(), nullptr));
        p->mObs = p->AddNumberedObservations(X.SizeRows());
        p->AddModel(1, 32);
        return p;
    }
    std::unique_ptr<PSData> GetPSData(int) const override
    {
        auto pX = std::make_unique<BlockData>();
        pX->mMatrix = mX;
        pX->mbCentered = true;
        pX->mColumnTerms = mTerms;
        ObservationInfoVector obs = mObs;
        auto self = std::static_pointer_cast<const DatasetProjectServices>(shared_from_this());
        return std::make_unique<PSData>(self, std::move(pX), nullptr, std::move(obs), nullptr);
    }
    NCDataMatrix<float> mX;
    ColumnTerms mTerms;
    ObservationInfoVector mObs;
};

// The model's bytes with entry 6 holding the records (entries 7 and 8 as
// given; an empty text removes the entry).
std::string WithBlockRecords(const MOCAModel& m, const std::vector<MOCA::BlockData>& records, const std::string& e7,
                             const std::string& e8)
{
    const std::string bytes = StreamEdit::Bytes(static_cast<const UStreamBase&>(m));
    StreamEdit::Record rec = StreamEdit::Split(bytes, StreamEdit::FindDirectory(bytes, 9));
    std::ostringstream os(std::ios::binary);
    WriteToStream(records, os);
    rec.mItems[6] = StreamEdit::Item(os.str());
    for (const auto& [id, text] : {std::pair<std::uint16_t, std::string>{7, e7}, {8, e8}}) {
        if (text.empty())
            rec.mItems.erase(id);
        else
            rec.mItems[id] = StreamEdit::Item(text);
    }
    return rec.Write();
}

struct Fixture
{
    std::map<std::string, std::vector<Row>> ref = ModelTestData::ReadTagged("o2pls/moca.txt");
    NCDataMatrix<float> X = ModelTestData::ToMatrix(ref["x"]);
    std::shared_ptr<MOCATestProject> p = MOCATestProject::Make(X);

    std::shared_ptr<MOCAModel> NewModel(const NCModelOptions* pOptions = nullptr)
    {
        const std::vector<std::set<int>> blocks{{1}, {1}, {1}, {2}, {2}, {2}};
        auto m = std::make_shared<MOCAModel>(1, p, pOptions, blocks);
        m->LoadWSData();
        return m;
    }
    // Block records holding the fixture's scores (joint, then unique).
    std::vector<MOCA::BlockData> Records()
    {
        std::vector<MOCA::BlockData> v(2);
        for (int b = 1; b <= 2; ++b) {
            auto& r = v[static_cast<size_t>(b - 1)];
            const Row& tj = ref["tj" + std::to_string(b)][0];
            const Row& tu = ref["tu" + std::to_string(b)][0];
            r.mTj.push_back(std::make_shared<NCDataVector<float>>(ModelTestData::ToVector(tj)));
            r.mTj.push_back(nullptr); // a joint component the block takes no part in
            r.mR2Xj = NCDataVector<float>(2, 0.0f);
            r.mTu = NCDataMatrix<float>(static_cast<int>(tu.size()), 1);
            for (size_t i = 0; i < tu.size(); ++i)
                r.mTu(static_cast<int>(i) + 1, 1, static_cast<float>(tu[i]));
            r.mR2Xu = NCDataVector<float>(1, 0.0f);
            r.mstrName = 'B' + std::to_string(b);
        }
        return v;
    }
    std::string WithRecords(const MOCAModel& m, const std::string& e7, const std::string& e8)
    {
        return WithBlockRecords(m, Records(), e7, e8);
    }
};

// Two blocks of three centred variables that share one score: both blocks
// follow t, the second also a score of its own; the shift changes how the
// first block's variables follow t.
NCDataMatrix<float> SharedScoreBlocks(float fShift)
{
    NCDataMatrix<float> X(20, 6);
    for (int i = 1; i <= 20; ++i) {
        const float t = std::sin(0.7f * static_cast<float>(i)), u = std::cos(1.3f * static_cast<float>(i));
        for (int k = 1; k <= 6; ++k) {
            const float e = 0.05f * std::sin(static_cast<float>(i * k + 3 * k));
            const float x = k <= 3 ? t * (1.0f + fShift * static_cast<float>(k)) + fShift * u * static_cast<float>(k)
                                   : t * static_cast<float>(k - 3) + 0.7f * u;
            X(i, k, x + e);
        }
    }
    for (int k = 1; k <= 6; ++k) {
        const float m = static_cast<float>(X.GetColumnMean(k));
        for (int i = 1; i <= 20; ++i)
            X(i, k, X[i][k] - m);
    }
    return X;
}

std::string Int32s(std::initializer_list<std::int32_t> v)
{
    std::ostringstream os(std::ios::binary);
    WriteToStream(std::vector<std::int32_t>(v), os);
    return os.str();
}
} // namespace

TEST(MOCAModel, BlocksAreAddressedInAscendingOrder)
{
    Fixture f;
    const std::vector<std::set<int>> blocks{{7}, {3}, {}, {7}, {3}, {3}};
    MOCAModel m(1, f.p, nullptr, blocks);
    m.LoadWSData();
    EXPECT_EQ(m.BlockNumbers(), (std::vector<int>{3, 7}));
    const NCIntegralVector<int, -99> cols = m.GetColumns(1);
    ASSERT_EQ(cols.Size(), 2);
    EXPECT_EQ(cols[1], 1);
    EXPECT_EQ(cols[2], 4);
    EXPECT_EQ(m.GetNoBlockTerms().Size(), 1);
    EXPECT_EQ(m.GetComponents(), 0);
    EXPECT_EQ(m.GetT().SizeRows(), 0);
    EXPECT_EQ(m.GetPredictiveModel(), nullptr);
    EXPECT_EQ(m.SetHierarchicalBaseModel(nullptr, 1), nullptr);
    try {
        MOCAModel bad(1, f.p, nullptr, {{1, 2}});
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Why(std::locale::classic()), "Only one block per variable is supported.");
    }
}

// A negative block number is a block like any other non-zero one: the
// model fits it as the block of the same terms under a positive number, and
// the block is named by its number.
TEST(MOCAModel, ANegativeBlockNumberIsABlockLikeAPositiveOne)
{
    const auto p = MOCATestProject::Make(SharedScoreBlocks(0.3f));
    auto fit = [&](const std::vector<std::set<int>>& blocks) {
        auto m = std::make_shared<MOCAModel>(1, p, nullptr, blocks);
        m->LoadWSData();
        m->AutoFit(nullptr);
        return m;
    };
    std::shared_ptr<MOCAModel> neg;
    ASSERT_NO_THROW(neg = fit({{-5}, {-5}, {-5}, {2}, {2}, {2}}));
    const auto pos = fit({{1}, {1}, {1}, {2}, {2}, {2}});
    EXPECT_EQ(neg->BlockNumbers(), (std::vector<int>{-5, 2}));
    ASSERT_EQ(neg->GetBlockData().size(), 2u);
    EXPECT_EQ(neg->GetBlockData()[0].mstrName, "-5");
    ASSERT_GT(pos->SizeJointComponents(), 0);
    EXPECT_EQ(neg->SizeJointComponents(), pos->SizeJointComponents());
    EXPECT_EQ(neg->SizeUniqueComponents(), pos->SizeUniqueComponents());
    for (size_t b = 0; b < 2; ++b) {
        SCOPED_TRACE(b);
        const auto& tn = neg->GetBlockData()[b].mTj;
        const auto& tp = pos->GetBlockData()[b].mTj;
        ASSERT_EQ(tn.size(), tp.size());
        for (size_t j = 0; j < tn.size(); ++j) {
            ASSERT_EQ(tn[j] == nullptr, tp[j] == nullptr) << j;
            for (int i = 1; tn[j] && i <= tn[j]->Size(); ++i)
                EXPECT_EQ((*tn[j])[i], (*tp[j])[i]) << j << "," << i;
        }
        const NCDataMatrix<float> Rn = neg->GetPjCorr(static_cast<int>(b)), Rp = pos->GetPjCorr(static_cast<int>(b));
        ASSERT_EQ(Rn.SizeRows(), Rp.SizeRows());
        for (int i = 1; i <= Rn.SizeRows(); ++i)
            for (int k = 1; k <= Rn.SizeColumns(); ++k)
                EXPECT_EQ(Rn[i][k], Rp[i][k]) << i << "," << k;
    }
}

// The blocks are given per X term: a workset with another number of X terms
// than block sets cannot be divided into them, and its load is refused with
// the model as it was (the fit would otherwise split columns that are not
// there).
TEST(MOCAModel, AWorksetWithAnotherNumberOfXTermsThanBlockSetsIsRefused)
{
    Fixture f;
    for (const size_t nSets : {5u, 7u}) {
        SCOPED_TRACE(nSets);
        std::vector<std::set<int>> blocks(nSets, std::set<int>{1});
        blocks.back() = {2};
        MOCAModel m(1, f.p, nullptr, blocks);
        try {
            m.LoadWSData();
            ADD_FAILURE() << "loaded";
        } catch (const NCError& e) {
            EXPECT_EQ(e.Why(std::locale::classic()), "The blocks of model 1 do not match its X variables.");
        }
        EXPECT_EQ(m.SizeXTerms(), 0);
        EXPECT_EQ(m.SizeObservations(), 0);
        EXPECT_EQ(m.GetXVariables(false, false, TriState::No, TriState::No).SizeColumns(), 0);
    }
    // A loaded model whose workset then loses a term keeps its data.
    auto m = f.NewModel();
    ASSERT_EQ(m->SizeXTerms(), 6);
    NCDataMatrix<float> X5(f.X.SizeRows(), 5);
    ColumnTerms terms5;
    for (int k = 1; k <= 5; ++k) {
        terms5.AppendTerm(f.p->mTerms[k]);
        for (int i = 1; i <= f.X.SizeRows(); ++i)
            X5(i, k, f.X[i][k] + 1.0f);
    }
    f.p->mX = X5;
    f.p->mTerms = terms5;
    EXPECT_THROW(m->LoadWSData(), NCError);
    EXPECT_EQ(m->SizeXTerms(), 6);
    const NCDataMatrix<float> X = m->GetXVariables(false, false, TriState::No, TriState::No);
    ASSERT_EQ(X.SizeColumns(), 6);
    EXPECT_EQ(X[1][6], f.X[1][6]);
}

TEST(MOCAModel, DefaultGroupsUseTheSmallestCountAndRefuseZero)
{
    Fixture f;
    NCModelOptions o;
    o.miCVRounds = 7;
    auto m = f.NewModel(&o);
    // 6 X terms, 20 observations: 6 groups; observation 7 in group 1.
    const NCIntegralVector<int, -99> g = m->GetObservationCVGroupsVector();
    EXPECT_EQ(g[7], 1);
    EXPECT_EQ(g[6], 0);
    // No rounds (or fewer): no group to put an observation in, refused by
    // the shared group builder with its own text.
    for (int rounds : {0, -3}) {
        SCOPED_TRACE(rounds);
        o.miCVRounds = rounds;
        auto z = f.NewModel(&o);
        try {
            z->GetObservationCVGroupsVector();
            ADD_FAILURE();
        } catch (const NCError& e) {
            EXPECT_EQ(e.Why(std::locale::classic()), "The number of cross-validation groups must be at least 1.");
        }
    }
}

TEST(MOCAModel, VariancesAndCorrelationLoadingsAgreeWithNumpy)
{
    Fixture f;
    auto m0 = f.NewModel();
    auto m = std::make_shared<MOCAModel>(1, f.p, nullptr, std::vector<std::set<int>>(6));
    ASSERT_TRUE(StreamEdit::ReadBytes(f.WithRecords(*m0, "", ""), static_cast<UStreamBase&>(*m)));
    ASSERT_TRUE(m->IsFitted());
    EXPECT_TRUE(m->IsCentered());
    EXPECT_EQ(m->GetJointComponentOrder(), (std::vector<int>{1, 2}));
    for (int b = 0; b < 2; ++b) {
        SCOPED_TRACE(b);
        const std::string tag = std::to_string(b + 1);
        NCDataVector<float> var, df, mean;
        m->GetTjVariance(b, var, &df, &mean);
        ASSERT_EQ(var.Size(), 2);
        EXPECT_NEAR(var[1], f.ref["vartj" + tag][0][0], 1e-4 * f.ref["vartj" + tag][0][0]);
        EXPECT_EQ(var[2], -99.0f);
        EXPECT_EQ(df[1], 19.0f);
        m->GetTuVariance(b, var, nullptr, nullptr);
        ASSERT_EQ(var.Size(), 1);
        EXPECT_NEAR(var[1], f.ref["vartu" + tag][0][0], 1e-4 * f.ref["vartu" + tag][0][0]);
        const NCDataMatrix<float> R = m->GetPjCorr(b);
        ASSERT_EQ(R.SizeRows(), 2);
        const Row& corr = f.ref["corr" + tag][0];
        for (size_t k = 0; k < corr.size(); ++k) {
            EXPECT_NEAR(R[1][static_cast<int>(k) + 1], corr[k], 1e-5);
            EXPECT_EQ(R[2][static_cast<int>(k) + 1], -99.0f);
        }
    }
    try {
        NCDataVector<float> v;
        m->GetTjVariance(2, v, nullptr, nullptr);
        ADD_FAILURE();
    } catch (const NCInternalError& e) {
        EXPECT_NE(e.Why(std::locale::classic()).find("MOCAMoDel::GetTjVariance: Illegal block argument."),
                  std::string::npos);
    }
    // Without centring the variances divide by N.
    auto u = std::make_shared<MOCAModel>(1, f.p, nullptr, std::vector<std::set<int>>(6));
    ASSERT_TRUE(StreamEdit::ReadBytes(f.WithRecords(*m0, StreamEdit::Raw(std::uint8_t{0}), Int32s({2, 1})),
                                      static_cast<UStreamBase&>(*u)));
    EXPECT_EQ(u->GetJointComponentOrder(), (std::vector<int>{2, 1}));
    NCDataVector<float> var, df;
    u->GetTjVariance(0, var, &df, nullptr);
    EXPECT_EQ(df[1], 20.0f);
    EXPECT_NEAR(var[1], f.ref["vartj1"][0][0] * 19.0 / 20.0, 1e-4 * f.ref["vartj1"][0][0]);
}

// The loadings are formed from a block's record: a model without records
// has none to form them from (an internal error, not a read past the
// records), and a stored joint score of another length than the
// observations gives a row of missing values, not a correlation over values
// that are not there.
TEST(MOCAModel, LoadingsNeedARecordAndScoresOfTheObservations)
{
    Fixture f;
    auto m0 = f.NewModel();
    ASSERT_EQ(m0->SizeBlocks(), 2);
    ASSERT_FALSE(m0->IsFitted());
    for (const int b : {0, 1})
        EXPECT_THROW(m0->GetPjCorr(b), NCInternalError) << b;

    std::vector<MOCA::BlockData> records = f.Records();
    const NCDataVector<float> full = *records[0].mTj[0];
    NCDataVector<float> shorter(full.Size() - 1);
    for (int i = 1; i <= shorter.Size(); ++i)
        shorter(i, full[i]);
    records[0].mTj[0] = std::make_shared<NCDataVector<float>>(shorter);
    auto m = std::make_shared<MOCAModel>(1, f.p, nullptr, std::vector<std::set<int>>(6));
    ASSERT_TRUE(StreamEdit::ReadBytes(WithBlockRecords(*m0, records, "", ""), static_cast<UStreamBase&>(*m)));
    const NCDataMatrix<float> R = m->GetPjCorr(0);
    ASSERT_EQ(R.SizeRows(), 2);
    ASSERT_EQ(R.SizeColumns(), 3);
    for (int k = 1; k <= 3; ++k)
        EXPECT_EQ(R[1][k], -99.0f) << k;
    // The other block's score has every observation: its correlations.
    const NCDataMatrix<float> R2 = m->GetPjCorr(1);
    ASSERT_EQ(R2.SizeRows(), 2);
    EXPECT_NEAR(R2[1][1], f.ref["corr2"][0][0], 1e-5);
}

TEST(MOCAModel, StreamRefusesDamageAndNewerVersions)
{
    Fixture f;
    auto m0 = f.NewModel();
    const std::string plain = StreamEdit::Bytes(static_cast<const UStreamBase&>(*m0));
    // Entries 6 to 8 absent: unfitted, centred, empty order; same bytes again.
    auto m = std::make_shared<MOCAModel>(1, f.p, nullptr, std::vector<std::set<int>>(6));
    ASSERT_TRUE(StreamEdit::ReadBytes(plain, static_cast<UStreamBase&>(*m)));
    EXPECT_FALSE(m->IsFitted());
    EXPECT_EQ(StreamEdit::Bytes(static_cast<const UStreamBase&>(*m)), plain);

    const std::string good = f.WithRecords(*m0, "", "");
    for (const auto& [id, bytes] : std::vector<std::pair<std::uint16_t, std::string>>{
             {5, Int32s({1, 1, 2})}, // fewer term blocks than terms
             {8, Int32s({1, 3})},    // not a permutation of the joint components
             {8, Int32s({1})}}) {    // too short
        SCOPED_TRACE(id);
        StreamEdit::Record rec = StreamEdit::Split(good, StreamEdit::FindDirectory(good, 9));
        rec.mItems[id] = StreamEdit::Item(bytes);
        auto r = std::make_shared<MOCAModel>(1, f.p, nullptr, std::vector<std::set<int>>(6));
        EXPECT_THROW(StreamEdit::ReadBytes(rec.Write(), static_cast<UStreamBase&>(*r)), NCError);
        EXPECT_FALSE(r->IsFitted());
    }
    // A negative block number names a block as a positive one does: the
    // first of the ascending numbers here, so the records keep their blocks.
    {
        StreamEdit::Record neg = StreamEdit::Split(good, StreamEdit::FindDirectory(good, 9));
        neg.mItems[5] = StreamEdit::Item(Int32s({-2, -2, -2, 4, 4, 4}));
        const std::string bytes = neg.Write();
        auto r = std::make_shared<MOCAModel>(1, f.p, nullptr, std::vector<std::set<int>>(6));
        ASSERT_TRUE(StreamEdit::ReadBytes(bytes, static_cast<UStreamBase&>(*r)));
        EXPECT_TRUE(r->IsFitted());
        EXPECT_EQ(r->BlockNumbers(), (std::vector<int>{-2, 4}));
        EXPECT_EQ(r->GetTermBlocks(), (std::vector<int>{-2, -2, -2, 4, 4, 4}));
        const NCIntegralVector<int, -99> cols = r->GetColumns(0);
        ASSERT_EQ(cols.Size(), 3);
        EXPECT_EQ(cols[1], 1);
        EXPECT_EQ(cols[3], 3);
        // Written again, the negative numbers read back once more.
        auto again = std::make_shared<MOCAModel>(1, f.p, nullptr, std::vector<std::set<int>>(6));
        ASSERT_TRUE(StreamEdit::ReadBytes(StreamEdit::Bytes(static_cast<const UStreamBase&>(*r)),
                                          static_cast<UStreamBase&>(*again)));
        EXPECT_EQ(again->GetTermBlocks(), r->GetTermBlocks());
    }
    StreamEdit::Record rec = StreamEdit::Split(good, StreamEdit::FindDirectory(good, 9));
    rec.SetVersion(2);
    auto r = std::make_shared<MOCAModel>(1, f.p, nullptr, std::vector<std::set<int>>(6));
    EXPECT_FALSE(StreamEdit::ReadBytes(rec.Write(), static_cast<UStreamBase&>(*r)));
}

TEST(MOCAModel, FittedModelFreezesCrossValidationAndStoresItself)
{
    Fixture f;
    auto m = f.NewModel();
    m->AutoFit(nullptr);
    ASSERT_TRUE(m->IsFitted());
    EXPECT_EQ(m->GetBlockData().size(), 2u);
    EXPECT_EQ(f.p->mComponentsChanged, std::vector<int>{1});
    const std::string stored = f.p->mpSource->mStreams.at("ncmodel1");
    auto r = std::make_shared<MOCAModel>(1, f.p, nullptr, std::vector<std::set<int>>(6));
    ASSERT_TRUE(StreamEdit::ReadBytes(stored, static_cast<UStreamBase&>(*r)));
    EXPECT_EQ(StreamEdit::Bytes(static_cast<const UStreamBase&>(*r)), stored);

    NCModelOptions o = m->GetModelOptions();
    o.miCVRounds = 5;
    EXPECT_THROW(m->SetModelOptions(&o), NCError);
    EXPECT_THROW(m->SetObservationCVGroups(nullptr, 7), NCError);
    o = m->GetModelOptions();
    o.mfConfidenceLevel = 0.99f;
    m->SetModelOptions(&o);
    EXPECT_EQ(m->GetModelOptions().mfConfidenceLevel, 0.99f);
    // Zero components keep one named record per block: still frozen.
    const std::string name = m->GetBlockData()[0].mstrName;
    m->SetZeroComponentModel();
    EXPECT_EQ(m->SizeJointComponents(), 0);
    EXPECT_EQ(m->GetBlockData()[0].mstrName, name);
    EXPECT_THROW(m->SetObservationCVGroups(nullptr, 7), NCError);
}

// The correlation-scaled joint loadings are kept between calls, but a fit
// or a reset to zero components makes new scores: the loadings are then
// those of the new scores, as a new model's would be.
TEST(MOCAModel, LoadingsFollowARefitAndAResetToZeroComponents)
{
    const auto p = MOCATestProject::Make(SharedScoreBlocks(0.0f));
    const std::vector<std::set<int>> blocks{{1}, {1}, {1}, {2}, {2}, {2}};
    auto make = [&] {
        auto m = std::make_shared<MOCAModel>(1, p, nullptr, blocks);
        m->LoadWSData();
        m->AutoFit(nullptr);
        return m;
    };
    const auto m = make();
    ASSERT_GT(m->SizeJointComponents(), 0);
    const NCDataMatrix<float> first = m->GetPjCorr(0);
    ASSERT_GT(first.SizeRows(), 0);
    // Other data of the same variables, fitted again.
    p->mX = SharedScoreBlocks(0.6f);
    m->LoadWSData();
    m->AutoFit(nullptr);
    const auto fresh = make();
    bool bDiffer = false;
    for (int b = 0; b < 2; ++b) {
        SCOPED_TRACE(b);
        const NCDataMatrix<float> R = m->GetPjCorr(b), E = fresh->GetPjCorr(b);
        ASSERT_EQ(R.SizeRows(), E.SizeRows());
        ASSERT_EQ(R.SizeColumns(), E.SizeColumns());
        for (int i = 1; i <= R.SizeRows(); ++i)
            for (int k = 1; k <= R.SizeColumns(); ++k)
                EXPECT_EQ(R[i][k], E[i][k]) << i << "," << k;
        if (b == 0)
            for (int i = 1; i <= std::min(R.SizeRows(), first.SizeRows()); ++i)
                for (int k = 1; k <= R.SizeColumns(); ++k)
                    bDiffer = bDiffer || std::fabs(R[i][k] - first[i][k]) > 1e-3f;
    }
    EXPECT_TRUE(bDiffer) << "the new data give other loadings";
    // Zero components: no joint scores, so no rows of loadings.
    m->SetZeroComponentModel();
    for (int b = 0; b < 2; ++b)
        EXPECT_EQ(m->GetPjCorr(b).SizeRows(), 0) << b;
}

// Options that differ empty the kept correlation-scaled joint loadings: the
// workset data loaded again (other values, which leaves the kept loadings
// as they are) and then new options give the loadings of the model as it is
// stored with those options (read back into an object that keeps nothing).
TEST(MOCAModel, NewOptionsEmptyTheKeptLoadings)
{
    const auto p = MOCATestProject::Make(SharedScoreBlocks(0.0f));
    const auto m = std::make_shared<MOCAModel>(1, p, nullptr, std::vector<std::set<int>>{{1}, {1}, {1}, {2}, {2}, {2}});
    m->LoadWSData();
    m->AutoFit(nullptr);
    ASSERT_GT(m->SizeJointComponents(), 0);
    const NCDataMatrix<float> before = m->GetPjCorr(0);
    ASSERT_GT(before.SizeRows(), 0);
    p->mX = SharedScoreBlocks(0.6f);
    m->LoadWSData();
    ASSERT_EQ(m->GetPjCorr(0)[1][1], before[1][1]) << "the loaded data leave the kept loadings";
    NCModelOptions o = m->GetModelOptions();
    o.mfConfidenceLevel = 0.99f;
    m->SetModelOptions(&o);
    auto stored = std::make_shared<MOCAModel>(1, p, nullptr, std::vector<std::set<int>>(6));
    ASSERT_TRUE(StreamEdit::ReadBytes(p->mpSource->mStreams.at("ncmodel1"), static_cast<UStreamBase&>(*stored)));
    const NCDataMatrix<float> after = m->GetPjCorr(0), expected = stored->GetPjCorr(0);
    ASSERT_EQ(after.SizeRows(), expected.SizeRows());
    ASSERT_EQ(after.SizeColumns(), expected.SizeColumns());
    bool bDiffer = false;
    for (int i = 1; i <= after.SizeRows(); ++i)
        for (int k = 1; k <= after.SizeColumns(); ++k) {
            EXPECT_EQ(after[i][k], expected[i][k]) << i << "," << k;
            bDiffer = bDiffer || after[i][k] != before[i][k];
        }
    EXPECT_TRUE(bDiffer) << "the new values give other loadings";
}

// An options change refreshes the model's descriptor from the model before
// saving it, and stores the model's stream.
TEST(MOCAModel, OptionsChangeRefreshesTheDescriptorAndStoresTheModel)
{
    Fixture f;
    auto m = f.NewModel();
    ASSERT_EQ(f.p->GetModelInfo(1)->miCVRounds, 0);
    NCModelOptions o = m->GetModelOptions();
    o.miCVRounds = 5;
    o.mbSecondResidualFlag = !o.mbSecondResidualFlag;
    m->SetModelOptions(&o);
    const auto pInfo = f.p->GetModelInfo(1);
    EXPECT_EQ(pInfo->miCVRounds, 5);
    EXPECT_EQ(pInfo->mbSecondResidualFlag, o.mbSecondResidualFlag);
    const std::string stored = f.p->mpSource->mStreams.at("ncmodel1");
    EXPECT_EQ(stored, StreamEdit::Bytes(static_cast<const UStreamBase&>(*m)));
    o.mbCrossValidate = false;
    m->SetModelOptions(&o);
    EXPECT_EQ(f.p->GetModelInfo(1)->miCVRounds, 0);
}

// The model reads its current stored version only: any other is refused and
// leaves the target model as it was.
TEST(MOCAModel, OnlyTheReadableRangeIsRead)
{
    Fixture f;
    auto m = f.NewModel();
    StoredVersionCheck::ExpectReadableRange(
        {"multiblock model", StoredVersionCheck::Bytes(*m), "MultiblockModel", 1, 1, 1,
         [&f] { return std::make_shared<MOCAModel>(1, f.p, nullptr, std::vector<std::set<int>>(6)); }});
}

// Standardised X variables: every column divided by its standard deviation
// over its values (n - 1 degrees of freedom); a constant column, whose
// deviation is 0, keeps its values, as does a column with a single value.
TEST(MOCAModel, StandardisedXVariablesDivideByTheColumnDeviationAndKeepAConstantColumn)
{
    const float mis = -99.0f;
    const std::vector<std::vector<float>> rows{{1.0f, 4.0f, 2.5f, mis},
                                               {2.0f, 4.0f, -1.0f, mis},
                                               {4.0f, 4.0f, mis, 7.0f},
                                               {8.0f, 4.0f, 3.0f, mis},
                                               {5.0f, 4.0f, 0.5f, mis}};
    NCDataMatrix<float> X(5, 4);
    for (int i = 1; i <= 5; ++i)
        for (int k = 1; k <= 4; ++k)
            X(i, k, rows[static_cast<size_t>(i - 1)][static_cast<size_t>(k - 1)]);
    auto p = MOCATestProject::Make(X);
    MOCAModel m(1, p, nullptr, {{1}, {1}, {2}, {2}});
    m.LoadWSData();
    const NCDataMatrix<float> R = m.GetXVariables(false, false, TriState::Yes, TriState::No);
    ASSERT_EQ(R.SizeRows(), 5);
    ASSERT_EQ(R.SizeColumns(), 4);
    for (int k = 1; k <= 4; ++k) {
        double sum = 0, n = 0;
        for (int i = 1; i <= 5; ++i)
            if (X[i][k] != mis) {
                sum += X[i][k];
                ++n;
            }
        const double mean = sum / n;
        double ss = 0;
        for (int i = 1; i <= 5; ++i)
            if (X[i][k] != mis)
                ss += (X[i][k] - mean) * (X[i][k] - mean);
        const double sd = n > 1 && ss > 0 ? std::sqrt(ss / (n - 1)) : 1.0;
        for (int i = 1; i <= 5; ++i) {
            SCOPED_TRACE(testing::Message() << "row " << i << " column " << k);
            ASSERT_TRUE(std::isfinite(R[i][k]));
            if (X[i][k] == mis)
                EXPECT_EQ(R[i][k], mis);
            else
                EXPECT_NEAR(R[i][k], X[i][k] / sd, 1e-5 * std::max(1.0, std::fabs(X[i][k] / sd)));
        }
    }
    // the constant column as it was
    for (int i = 1; i <= 5; ++i)
        EXPECT_EQ(R[i][2], 4.0f);
    // not standardised: the data as they are
    const NCDataMatrix<float> raw = m.GetXVariables(false, false, TriState::No, TriState::No);
    for (int i = 1; i <= 5; ++i)
        for (int k = 1; k <= 4; ++k)
            EXPECT_EQ(raw[i][k], X[i][k]);
}

// A centred model of one observation has no degree of freedom left for the
// score variances: they are missing, not a division by zero.
TEST(MOCAModel, ScoreVariancesWithoutADegreeOfFreedomAreMissing)
{
    NCDataMatrix<float> X(1, 2);
    X(1, 1, 1.0f);
    X(1, 2, 3.0f);
    auto p = MOCATestProject::Make(X);
    auto m0 = std::make_shared<MOCAModel>(1, p, nullptr, std::vector<std::set<int>>{{1}, {1}});
    m0->LoadWSData();
    std::vector<MOCA::BlockData> records(1);
    records[0].mTj.push_back(std::make_shared<NCDataVector<float>>(1, 0.5f));
    records[0].mR2Xj = NCDataVector<float>(1, 0.0f);
    records[0].mTu = NCDataMatrix<float>(1, 1, 2.0f);
    records[0].mR2Xu = NCDataVector<float>(1, 0.0f);
    records[0].mstrName = "B1";
    auto m = std::make_shared<MOCAModel>(1, p, nullptr, std::vector<std::set<int>>(2));
    ASSERT_TRUE(StreamEdit::ReadBytes(WithBlockRecords(*m0, records, "", ""), static_cast<UStreamBase&>(*m)));
    ASSERT_TRUE(m->IsCentered());
    NCDataVector<float> var, df, mean;
    m->GetTjVariance(0, var, &df, &mean);
    ASSERT_EQ(var.Size(), 1);
    EXPECT_EQ(var[1], -99.0f);
    EXPECT_EQ(df[1], 0.0f);
    EXPECT_EQ(mean[1], 0.5f);
    m->GetTuVariance(0, var, &df, &mean);
    ASSERT_EQ(var.Size(), 1);
    EXPECT_EQ(var[1], -99.0f);
    EXPECT_EQ(mean[1], 2.0f);
}
