/*
 * Checks that a block of model terms keeps its terms in sorted order and that scalings, transforms
 * and block-scale counters stay with their terms as these come and go. The fixture makes terms
 * over a small three-variable project, which the tests add to a block, look up, change, and write
 * to and read from streams. Streams put together by hand carry contents that a proper block would
 * not hold, to pin down what a refused read leaves behind. Calls on a block number the terms from
 * 1, while the stored scale and transform entries are keyed from 0. The last tests cover the
 * automatic choice of log transforms and compare it with reference values from a data file.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "WorksetTestProject.h"
#include "WorksetTestUtil.h"
#include "dvstream/GenericStreamFuncs.h"
#include "nc/dataset/LocalCenteringData.h"
#include "nc/util/NCError.h"
#include "nc/workset/BlockSpec.h"
#include "utl/Precondition.h"

namespace kr_test_BlockSpecTest
{
namespace
{
struct Block : ::testing::Test
{
    wstest::DataProject data{{"A", "B", "C"}, wstest::Matrix(4, 3)};
    unsigned int A = data.ids[0], B = data.ids[1], C = data.ids[2];
    const NCVariables* vars = &std::as_const(*data.project).GetVariables();

    // The mothers name the variables of the term: one makes a simple term, two or more an expanded
    // one, and a repeated one a power such as A*A. The term comes from new. Tests that pass it to
    // AddModelTerm do not delete it; otherwise they must hold it themselves.
    ModelTerm* M(std::initializer_list<unsigned int> mothers, std::vector<double> lags = {})
    {
        TermLagInfoVector recs;
        for (double d : lags)
            recs.emplace_back(d);
        const NCUIntVector m(mothers);
        return new ModelTerm(&m, recs, vars);
    }
    std::vector<std::string> Names(const BlockSpec& b)
    {
        std::vector<std::string> out;
        for (int i = 1; i <= b.SizeTerms(); ++i)
            out.push_back(b.GetModelTerm(i)->GetPrimaryUserID(vars));
        return out;
    }
    // A "BlockSpec" version 2 stream with the given entries 0 and 1, entry 2
    // when transforms is given, and model number 1.
    static std::string Stream(std::vector<std::unique_ptr<ModelTerm>> terms, const BlockSpec::ScaleVector& scales,
                              const BlockSpec::TransformVector* transforms)
    {
        // The entries are written one by one instead of through a block, so that keys and terms
        // can contradict each other or an entry can be left out. Null transforms leave out entry 2
        // altogether, which is not the same as writing an empty list.
        std::ostringstream os(std::ios::binary);
        UStreamLight::WriteMagicStringAndVersionNumber(os, 2, "BlockSpec");
        UStreamBase().UStreamableStartWrite(os);
        OutputStreamDirectory dir(os, 6);
        WriteToStreamDir(terms, dir, 0);
        WriteToStreamDir(scales, dir, 1);
        if (transforms)
            WriteToStreamDir(*transforms, dir, 2);
        WriteToStreamDir(std::int32_t(1), dir, 4);
        // The directory has to be finished before the bytes are taken out of the stream.
        dir.Close();
        return os.str();
    }
    static ScaleStruct Scale(float modifier, int blockNo = 0)
    {
        // Block number 0 stands for no block scaling; any other number selects the inverse square
        // root kind.
        return ScaleStruct(ScaleE::UnitVariance, CenterTypeE::Centered, modifier,
                           blockNo ? BlockScaleTypeE::InvSqrt : BlockScaleTypeE::None, blockNo, -99);
    }
};
} // namespace

TEST_F(Block, TermOrderRunsAndTranslations)
{
    BlockSpec b(data.container);
    // Added nearly in reverse, so the order checked below must come from the block's own sorting:
    // simple terms first, then lagged ones, then expanded ones, shorter products before longer.
    for (ModelTerm* t : {M({A, B, C}), M({A, B}), M({B}, {2}), M({A, A}), M({A}, {1}), M({B}), M({A})})
        b.AddModelTerm(t);
    EXPECT_EQ(Names(b), (std::vector<std::string>{"A", "B", "A.L1", "B.L2", "A*A", "A*B", "A*B*C"}));
    EXPECT_EQ(b.SizeSimpleTermsNonLagged(), 2);
    EXPECT_EQ(b.SizeSimpleTermsLagged(), 2);
    EXPECT_EQ(b.SizeExpanded(), 3);
    // Two simple and two lagged terms come first, so expanded term 1 is model term 2 + 2 + 1 = 5.
    // In the same way lagged term 2 is 2 + 2 = 4.
    EXPECT_EQ(b.TranslateIndexExpandedToModelTerm(1), 5);
    EXPECT_EQ(b.TranslateIndexSimpleTermLaggedToModelTerm(2), 4);

    BlockSpec s(data.container);
    s.AddModelTerm(M({A, B}));
    s.AddModelTerm(M({B, B}));
    EXPECT_EQ(Names(s), (std::vector<std::string>{"B*B", "A*B"})); // repetition before mothers

    // strict weak order over the block's terms
    const TermSorter& order = b.GetTermSorter();
    for (int i = 1; i <= b.SizeTerms(); ++i)
        for (int j = 1; j <= b.SizeTerms(); ++j)
            EXPECT_EQ(order(b.GetModelTerm(i), b.GetModelTerm(j)), i < j) << i << " " << j;

    // A copy, so the lookups must compare terms by content and cannot succeed by finding the same
    // pointer.
    const ModelTerm a(*b.GetModelTerm(1));
    // Terms 5, 6 and 7 are A*A, A*B and A*B*C, the expanded terms with A among their mothers. The
    // lagged A.L1 at 3 is reported by the separate search below.
    EXPECT_EQ(b.FindExpandedTerms(&a), (std::vector<int>{5, 6, 7}));
    const NCIntVector lagged = b.FindMatchingLaggedTerms(&a);
    ASSERT_EQ(lagged.Size(), 1);
    EXPECT_EQ(lagged[1], 3);
    EXPECT_EQ(b.GetIndex(&a), 1);
    const ColumnTerm bl2 = wstest::Term({B}, {2});
    EXPECT_EQ(b.GetIndex(&bl2), 4);
    // With 3 as second argument the result is still the position in the whole block, 4, and not
    // one counted from 3.
    EXPECT_EQ(b.GetIndex(&bl2, 3), 4);
    EXPECT_EQ(b.GetSimpleNonLaggedTermIndex(2), 2);
    EXPECT_EQ(b.GetSimpleNonLaggedTermIndex(3), -1);
    // C occurs in A*B*C but has no term of its own, so it counts as absent. The block never
    // receives this term, hence the unique_ptr.
    std::unique_ptr<ModelTerm> absent(M({C}));
    EXPECT_EQ(b.GetIndex(absent.get()), -1);
}

TEST_F(Block, ScalesAndTransformsFollowTheirTerms)
{
    BlockSpec b(data.container);
    for (ModelTerm* t : {M({A}), M({B}), M({C}), M({A, B}), M({A, C})})
        b.AddModelTerm(t);
    for (int i = 1; i <= 5; ++i) {
        // The modifier equals the term's starting position, so later checks can tell which term an
        // entry belongs to after it has moved. Only term 4, A*B, carries a block number.
        const ScaleStruct s = Scale(static_cast<float>(i), i == 4 ? 2 : 0);
        b.SetScale(i, &s);
    }
    TransformStruct log;
    log.meType = TransformE::Log;
    b.SetTransform(3, &log);
    // Term 4 is the expanded A*B, and a transform can be set on simple terms only.
    EXPECT_THROW(b.SetTransform(4, &log), PreconditionViolation);
    EXPECT_TRUE(b.UsesBlockScaleBlockNo(2));

    // an equal term replaces and keeps scale and transform
    EXPECT_EQ(b.AddModelTerm(M({C})), 3);
    EXPECT_EQ(b.GetScale(3)->mfModifier, 3.0f);
    ASSERT_TRUE(b.GetTransform(3));

    // Taking out B moves the later entries down by one: C with modifier 3 and its transform goes
    // from 3 to 2, and A*B with modifier 4 from 4 to 3. Entries left in place would silently scale
    // the wrong terms.
    b.RemoveTerm(2);
    EXPECT_EQ(b.GetScale(2)->mfModifier, 3.0f);
    EXPECT_EQ(b.GetScale(3)->mfModifier, 4.0f);
    ASSERT_TRUE(b.GetTransform(2));
    EXPECT_FALSE(b.GetTransform(3));
    // This is A*B, the only term with block number 2, so its removal must bring that counter down
    // to nothing.
    b.RemoveTerm(3);
    EXPECT_FALSE(b.UsesBlockScaleBlockNo(2));

    // inserting before moves the entries up
    b.AddModelTerm(M({B}));
    // B sorts back in at 2 and pushes C up to 3 again. The new B starts without a scaling; the one
    // it had before its removal is not remembered.
    EXPECT_EQ(b.GetScale(3)->mfModifier, 3.0f);
    EXPECT_FALSE(b.GetScale(2));

    const ScaleStruct neutral(ScaleE::None, CenterTypeE::None, 1.0f, BlockScaleTypeE::None, 0, -99);
    // A scaling that does nothing is not stored, so setting it removes the entry that was there.
    b.SetScale(1, &neutral);
    EXPECT_FALSE(b.GetScale(1));
    // A modifier other than 1 is enough to make a scaling worth storing, even with no base scaling
    // and no centring.
    const ScaleStruct half(ScaleE::None, CenterTypeE::None, 0.5f, BlockScaleTypeE::None, 0, -99);
    b.SetScale(1, &half);
    ASSERT_TRUE(b.GetScale(1));

    // A neutral scale is erased, so a block number it names is not counted:
    // the counters stay those of the stored entries.
    const ScaleStruct neutralNumbered(ScaleE::None, CenterTypeE::None, 1.0f, BlockScaleTypeE::None, 7, -99);
    b.SetScale(2, &neutralNumbered);
    EXPECT_FALSE(b.GetScale(2));
    EXPECT_FALSE(b.UsesBlockScaleBlockNo(7));
    const ScaleStruct numbered = Scale(2.0f, 7);
    b.SetScale(2, &numbered);
    EXPECT_TRUE(b.UsesBlockScaleBlockNo(7));
    b.SetScale(2, &neutralNumbered); // replacing the stored entry releases its number
    EXPECT_FALSE(b.UsesBlockScaleBlockNo(7));

    using IPM = IndexPairManager<BlockSpec::ScaleVector, ScaleStruct>;
    BlockSpec::ScaleVector v{{0, ScaleStruct()}, {2, ScaleStruct()}, {5, ScaleStruct()}};
    BlockSpec::ScaleVector w = v;
    // Here the number is the stored key itself, counted from 0. Removing 2 drops that entry and
    // moves 5 to 4, while key 0 stays.
    IPM::RemoveTerm(2, v);
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v[1].first, 4);
    // An entry at the insertion point moves up too: 2 becomes 3 and 5 becomes 6, which leaves key
    // 2 free for the new term.
    IPM::NewTerm(2, w);
    EXPECT_EQ(w[1].first, 3);
    EXPECT_EQ(w[2].first, 6);
}

TEST_F(Block, ClassesStreamCopyAndClear)
{
    BlockSpec b(data.container);
    ModelTerm* a = M({A});
    a->SetClass(2);
    b.AddModelTerm(a);
    ModelTerm* c = M({C});
    c->AddClass(0);
    b.AddModelTerm(c);
    b.AddModelTerm(M({B}));
    const ScaleStruct s = Scale(2.0f, 3);
    // Position 2 is B, although it was added last, because the block sorts its terms on insertion.
    b.SetScale(2, &s);
    TransformStruct log;
    log.meType = TransformE::Log;
    b.SetTransform(1, &log);
    b.SetModelNumber(7);
    EXPECT_EQ(b.SizeClassVars(2), 1);
    // The size is the same 3 for class 0 and class 2, whereas GetModelTerms returns just the terms
    // that belong to the class asked for.
    EXPECT_EQ(b.SizeModelTerms(0), 3);
    EXPECT_EQ(b.GetModelTerms(0).size(), 2u); // B and C (class 0); A only belongs to class 2
    EXPECT_EQ(b.SizeModelTerms(2), 3);
    EXPECT_EQ(b.SizeNonClassVars(), 1);
    EXPECT_EQ(b.GetMaxClassNum(), 2);

    BlockSpec back(data.container);
    const auto [first, second] = wstest::WriteReadWrite(b, back);
    // Equal bytes after reading and writing again show that nothing stored was lost or reordered
    // on the way.
    EXPECT_EQ(first, second);
    EXPECT_EQ(back.SizeTerms(), 3);
    EXPECT_EQ(back.GetClassCounters(), b.GetClassCounters());
    EXPECT_EQ(back.GetBlockScaleCounters(), b.GetBlockScaleCounters());
    EXPECT_EQ(back.GetModelNumber(), 7);
    EXPECT_FALSE(back.HasBatchYVarTreatments());
    // An older version is refused by a false return, not an exception. The block was filled by the
    // read before, so the next check shows that its earlier terms are gone as well.
    EXPECT_FALSE(wstest::ReadBytes(back, wstest::WithVersion(first, "BlockSpec", 1)));
    EXPECT_EQ(back.SizeTerms(), 0);

    const BlockSpec copy(b);
    EXPECT_EQ(copy.GetScale(2)->miBlockNo, 3);
    ASSERT_TRUE(copy.GetTransform(1));
    EXPECT_EQ(wstest::Bytes(copy), wstest::Bytes(b));

    // Clearing drops the terms but keeps what ties the block to its model and its data: the model
    // number and the container.
    b.Clear();
    EXPECT_EQ(b.SizeTerms(), 0);
    EXPECT_EQ(b.GetModelNumber(), 7);
    EXPECT_EQ(b.GetDataContainer(), data.container);

    // a block with one scaled term reads back ...
    BlockSpec two(data.container);
    two.AddModelTerm(M({A}));
    two.AddModelTerm(M({B}));
    two.SetScale(2, &s);
    BlockSpec r(data.container);
    ASSERT_TRUE(wstest::ReadBytes(r, wstest::Bytes(two)));
    EXPECT_EQ(r.GetScale(2)->miBlockNo, 3);

    // ... but a scale or transform entry keyed to no term of the block, keys
    // out of order, or a transformed expanded term are refused where read
    struct Bad
    {
        const char* what;
        BlockSpec::ScaleVector scales;
        BlockSpec::TransformVector transforms;
    };
    // The block in the stream has two terms, A and A*B, so only the keys 0 and 1 are valid and key
    // 2 is one past the end. Keys must rise strictly, so a repeated one is refused like a falling
    // one. Transform key 1 is in range but names the expanded A*B.
    const Bad bad[] = {
        {"scale key = term count", {{2, s}}, {}},       {"negative scale key", {{-1, s}}, {}},
        {"repeated scale key", {{1, s}, {1, s}}, {}},   {"descending scale keys", {{1, s}, {0, s}}, {}},
        {"transform key = term count", {}, {{2, log}}}, {"transformed expanded term", {}, {{1, log}}},
    };
    for (const Bad& c : bad) {
        std::vector<std::unique_ptr<ModelTerm>> terms;
        terms.emplace_back(M({A}));
        terms.emplace_back(M({A, B}));
        BlockSpec x(data.container);
        // Contradictory contents throw, unlike a wrong version or a missing entry, where the read
        // returns false.
        EXPECT_THROW(wstest::ReadBytes(x, Stream(std::move(terms), c.scales, &c.transforms)), NCError) << c.what;
    }
}

TEST_F(Block, ReadFailingAtTheTransformsKeepsTheScalings)
{
    // entry 2 (required) is missing: the scaling of the term read before it
    // stays in the block with its block-scaling count
    std::vector<std::unique_ptr<ModelTerm>> terms;
    terms.emplace_back(M({A}));
    const BlockSpec::ScaleVector scales{
        {0, ScaleStruct(ScaleE::Pareto, CenterTypeE::Centered, 2, BlockScaleTypeE::InvSqrt, 4, -99)}};
    BlockSpec x(data.container);
    // The read takes the terms and scalings first and then fails for want of the transforms. What
    // was taken in before that point is kept, so a caller that gets false may be holding a partly
    // filled block.
    EXPECT_FALSE(wstest::ReadBytes(x, Stream(std::move(terms), scales, nullptr)));
    EXPECT_EQ(x.SizeTerms(), 1);
    ASSERT_TRUE(x.GetScale(1));
    EXPECT_EQ(x.GetScale(1)->meBaseScale, ScaleE::Pareto);
    EXPECT_EQ(x.GetScale(1)->miBlockNo, 4);
    EXPECT_TRUE(x.UsesBlockScaleBlockNo(4));
    // One term uses block number 4. The counter has to agree with the scaling that was kept, or a
    // later removal would count wrongly.
    EXPECT_EQ(x.GetBlockScaleCounters(), (std::map<int, int>{{4, 1}}));
    // The stream does store model number 1, but the read stops before it gets there.
    EXPECT_EQ(x.GetModelNumber(), 0);
}

TEST_F(Block, StreamWithAnAbsentTermIsRefused)
{
    // terms A, absent, B: a scaling keyed 1 belongs to the absent term and one
    // keyed 2 to B; neither may land on another term
    for (const int key : {1, 2}) {
        std::vector<std::unique_ptr<ModelTerm>> terms;
        terms.emplace_back(M({A}));
        terms.emplace_back(nullptr);
        terms.emplace_back(M({B}));
        const BlockSpec::ScaleVector scales{{key, Scale(3.0f, 5)}};
        const BlockSpec::TransformVector transforms;
        BlockSpec x(data.container);
        // The block starts with a term of its own, so the size of 0 below shows that a refused
        // read also removes what was there before.
        x.AddModelTerm(M({C}));
        // Starts as true so that a read that throws cannot look like a proper refusal.
        bool ok = true;
        EXPECT_NO_THROW(ok = wstest::ReadBytes(x, Stream(std::move(terms), scales, &transforms))) << key;
        EXPECT_FALSE(ok) << key;
        EXPECT_EQ(x.SizeTerms(), 0) << key;
        EXPECT_FALSE(x.GetScale(1)) << key;
        EXPECT_FALSE(x.GetScale(2)) << key;
        EXPECT_FALSE(x.UsesBlockScaleBlockNo(5)) << key;
    }
}

TEST_F(Block, DatasetViewIsACopy)
{
    BlockSpec b(data.container);
    const auto before = data.container->DoGetData(false, nullptr);
    const auto view = b.GetDSData().GetDSData();
    // The view is built once and then reused: a second call hands out the same matrix.
    EXPECT_EQ(view.get(), b.GetDSData().GetDSData().get());
    EXPECT_EQ((*view)[2][3], before[2][3]);
    // Equal values in a different row buffer mean that changes to the view cannot reach the
    // container.
    EXPECT_NE((*view)[1].GetBuffer(), before[1].GetBuffer());
    EXPECT_EQ(b.GetDSData().GetVariableLockupMap()->at(C), 3);
    b.OnBCDatasetChanged();
    // The old view is still held here, so its address cannot be reused and differing pointers
    // prove that a new matrix was built.
    EXPECT_NE(b.GetDSData().GetDSData().get(), view.get());

    // Local centring is subtracted from the view, the container keeps its values.
    auto centring = std::make_shared<LocalCenteringData>();
    centring->AddInfo(1.5f, C, -1, nullptr, -1, nullptr);
    data.project->mpLocalCentering = centring;
    // Because the view is kept between calls, the new centring has to be announced before it can
    // show up.
    b.OnBCDatasetChanged();
    const auto centred = b.GetDSData().GetDSData();
    for (int r = 1; r <= 4; ++r) {
        EXPECT_EQ((*centred)[r][3], before[r][3] - 1.5f) << r;
        EXPECT_EQ((*centred)[r][1], before[r][1]) << r;
    }
    const auto after = data.container->DoGetData(false, nullptr);
    for (int r = 1; r <= 4; ++r)
        for (int c = 1; c <= 3; ++c)
            EXPECT_EQ(after[r][c], before[r][c]) << r << " " << c;
}

TEST_F(Block, DefaultWorksetScales)
{
    BlockSpec b(data.container);
    b.MakeDefaultWorkset(NCWSOptions::None);
    EXPECT_EQ(b.SizeTerms(), 3);
    // Neutral scalings are not stored, so a default workset without scaling has an empty list, not
    // three entries.
    EXPECT_TRUE(b.GetScales().empty());
    b.MakeDefaultWorkset(NCWSOptions::UV);
    ASSERT_EQ(b.GetScales().size(), 3u);
    EXPECT_EQ(b.GetScale(2)->meBaseScale, ScaleE::UnitVariance);
    EXPECT_EQ(b.GetScale(2)->GetScaleName(), "UV");
}

namespace
{
// A one-column block over the values, all rows listed.
std::pair<int, int> AutoTransform(const std::vector<float>& values, bool bAll, const TransformStruct** ppT,
                                  std::vector<float> other = {})
{
    // Builds a project and a block over one or two columns, runs the automatic transform and
    // returns its counts. With a second column given, ppT receives the transform of that column,
    // not of the first.
    const int n = static_cast<int>(values.size());
    NCDataMatrix<float> m(n, other.empty() ? 1 : 2);
    for (int r = 1; r <= n; ++r) {
        m(r, 1, values[static_cast<size_t>(r - 1)]);
        if (!other.empty())
            m(r, 2, other[static_cast<size_t>(r - 1)]);
    }
    // Project and block are static because ppT points into the block after the return. The pointer
    // is good only until the next call, which replaces both.
    static std::unique_ptr<wstest::DataProject> keep;
    keep = std::make_unique<wstest::DataProject>(
        other.empty() ? std::vector<std::string>{"v"} : std::vector<std::string>{"v", "w"}, m);
    static std::unique_ptr<BlockSpec> b;
    b = std::make_unique<BlockSpec>(keep->container);
    b->MakeDefaultWorkset(NCWSOptions::UV);
    NCIntVector rows(n, 0);
    for (int r = 1; r <= n; ++r)
        rows(r) = r;
    b->SetObservations(&rows);
    const auto res = b->SetAutoTransform(bAll, nullptr);
    *ppT = b->GetTransform(other.empty() ? 1 : 2);
    return res;
}
} // namespace

TEST(AutoTransform, Cases)
{
    const TransformStruct* t = nullptr;
    EXPECT_EQ(AutoTransform({1, 1, 1, 1, 2, 3, 50, 200}, false, &t).first, 1);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->meType, TransformE::Log);
    // The smallest value is 1, so the log can be taken without adding anything.
    EXPECT_EQ(t->mfConstants[2], 0.0f);
    EXPECT_EQ(AutoTransform({0, 1, 1, 1, 2, 3, 50, 200}, false, &t).first, 1);
    ASSERT_TRUE(t);
    // The log of 0 does not exist, so a constant of 0.5 is added to the column.
    EXPECT_EQ(t->mfConstants[2], 0.5f);
    // A negative value rules the column out when it stands alone, however skewed it is.
    EXPECT_EQ(AutoTransform({-4, 1, 1, 1, 2, 3, 50, 200}, false, &t).first, 0);
    EXPECT_FALSE(t);
    EXPECT_EQ(AutoTransform({0, 0, 0, 0, 1, 2, 3, 400}, false, &t).first, 0); // P = 4
    // second pass: the negative column gets 1.5 |m| once another qualifies
    const std::vector<float> skewed{1, 1, 1, 1, 2, 3, 50, 200};
    EXPECT_EQ(AutoTransform(skewed, true, &t, {-4, 1, 1, 1, 2, 3, 50, 200}).first, 2);
    ASSERT_TRUE(t);
    // The smallest value is -4, so the constant is 1.5 * 4 = 6, which lifts it to 2 and makes the
    // log possible.
    EXPECT_EQ(t->mfConstants[2], 6.0f);
    // Without bAll there is no second pass: the skewed first column is transformed and the
    // negative one stays as it is.
    EXPECT_EQ(AutoTransform(skewed, false, &t, {-4, 1, 1, 1, 2, 3, 50, 200}).first, 1);
    EXPECT_FALSE(t);
}

TEST(AutoTransform, SkewnessAgreesWithScipyOnDiabetes)
{
    // The file holds the row and column counts, then the values row by row, then one line of
    // reference results for each column.
    std::ifstream in(std::string(KR_TEST_DATA_DIR) + "/workset/diabetes_auto_transform.txt");
    ASSERT_TRUE(in);
    int n = 0, p = 0;
    in >> n >> p;
    NCDataMatrix<float> m(n, p);
    for (int r = 1; r <= n; ++r)
        for (int c = 1; c <= p; ++c) {
            float v = 0;
            in >> v;
            m(r, c, v);
        }
    std::vector<std::string> names;
    for (int c = 1; c <= p; ++c)
        names.push_back('d' + std::to_string(c));
    wstest::DataProject data(names, m);
    BlockSpec b(data.container);
    b.MakeDefaultWorkset(NCWSOptions::UV);
    NCIntVector rows(n, 0);
    for (int r = 1; r <= n; ++r)
        rows(r) = r;
    b.SetObservations(&rows);
    b.SetAutoTransform(false, nullptr);
    for (int c = 1; c <= p; ++c) {
        std::string tag;
        int col = 0, pick = 0;
        double g = 0, ses = 0;
        in >> tag >> col >> g >> ses >> pick;
        // The tag shows that the reading is still in step with the file; after a slip the numbers
        // that follow would mean nothing, so the test stops.
        ASSERT_EQ(tag, "col");
        NCDataVector<float> x(n);
        for (int r = 1; r <= n; ++r)
            x(r, m[r][c]);
        EXPECT_NEAR(static_cast<double>(x.GetSkewness()), g, 1e-6) << c;
        // The standard error of the skewness for n values, worked out here to confirm that the
        // formula matches the reference. Both products are carried out in double, as the one below
        // the line would overflow an int for n above about 1290. It needs n greater than 2.
        const double mine = std::sqrt(6.0 * n * (n - 1) / (static_cast<double>(n - 2) * (n + 1) * (n + 3)));
        EXPECT_NEAR(mine, ses, 1e-12);
        // Agreement is required both ways: a column the reference picks must have a transform, and
        // one it passes over must have none.
        EXPECT_EQ(b.GetTransform(c) != nullptr, pick == 1) << c;
    }
}
} // namespace kr_test_BlockSpecTest
