// Pipe building of blocks and worksets: centres and weights (against numpy
// on real data with missing values), the pipes of each model type, the data
// checks with their default answers, the discriminant Y block and the
// restoring of what a build adds to the workset.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "PipeTestUtil.h"
#include "WorksetTestProject.h"
#include "nc/util/NCError.h"
#include "nc/workset/BlockData.h"
#include "nc/workset/BlockPipe.h"
#include "nc/workset/BlockSpec.h"
#include "nc/workset/ExpandSegment.h"
#include "nc/workset/ModelTerm.h"
#include "nc/workset/ModelType.h"
#include "nc/workset/PSData.h"
#include "nc/workset/PSPipe.h"
#include "nc/workset/ScaleSegment.h"
#include "nc/workset/WSSpec.h"
#include "utl/Precondition.h"
#include "utl/UserComm.h"

namespace kr_test_WorksetPipeTest
{

namespace
{
// std::as_const makes the call pick the const overload of GetVariables. The pointer refers to data
// held by the project and does not prolong its life, so the project must outlive it.
const NCVariables* VarsOf(const std::shared_ptr<MergeTestProject>& p)
{
    return &std::as_const(*p).GetVariables();
}

// The mothers are variable identifiers. Repeating one gives a power such as A*A, two different
// ones a cross term, and each entry of lags adds one lag record, so {A} with {1} is the term named
// A.L1. The term is created with plain new and no test deletes it: callers hand it to AddTerm.
ModelTerm* M(const NCVariables* vars, std::initializer_list<unsigned int> mothers, std::vector<double> lags = {})
{
    TermLagInfoVector recs;
    for (double d : lags)
        recs.emplace_back(d);
    // The constructor takes the mothers by pointer, so they need a named vector that lives through
    // the call.
    const NCUIntVector m(mothers);
    return new ModelTerm(&m, recs, vars);
}

// Each inner vector is one observation and each position in it one variable. A cell of -99 stands
// for a missing value throughout these tests.
NCDataMatrix<float> Rows(const std::vector<std::vector<float>>& rows)
{
    return PipeTest::Matrix(rows);
}

// One data set of the numpy reference: the raw rows and, per scaling, the
// offsets, weights and scaled rows.
struct Reference
{
    // The offsets and weights hold one number per column and rows holds one vector per
    // observation. These are standard vectors counted from 0, while the matrices they are compared
    // with count from 1, hence the j - 1 and i - 1 in the comparisons.
    struct Scaling
    {
        std::vector<double> offsets, weights;
        std::vector<std::vector<double>> rows;
    };
    std::string name;
    NCDataMatrix<float> raw;
    // Filled under the kind word found in the file, such as uv or block2, and read back with at(),
    // so a kind absent from the file throws instead of comparing against empty vectors.
    std::map<std::string, Scaling> scalings;
};

// Reads n numbers separated by any white space, so line breaks in the file carry no meaning. The
// vector starts out as zeros and a read past the end leaves the rest at 0; a truncated file
// therefore shows up as wrong values in the comparisons and not as an error here.
std::vector<double> ReadLine(std::istream& in, int n)
{
    std::vector<double> v(static_cast<size_t>(n));
    for (auto& x : v)
        in >> x;
    return v;
}

// Parses two kinds of record. A data set is a name, the row and column counts and the raw rows; a
// scaling is the word scaling, its kind, one line of offsets, one of weights and the scaled rows.
// For a 4 by 2 set that is 8 raw numbers, and then 2 + 2 + 8 numbers per scaling. If the file
// cannot be opened the loop does not start and the result is empty, which the caller's check on
// the count catches.
std::vector<Reference> ReadReferences()
{
    std::ifstream in(std::filesystem::path(KR_TEST_DATA_DIR) / "workset" / "pipe_scaling.txt");
    std::vector<Reference> out;
    std::string word;
    while (in >> word) {
        if (word == "scaling") {
            std::string kind;
            in >> kind;
            // A scaling record belongs to the data set read last and takes its dimensions from it,
            // so the file must name a data set before its first scaling; back() on an empty vector
            // is undefined.
            Reference& r = out.back();
            const int n = r.raw.SizeRows(), p = r.raw.SizeColumns();
            auto& s = r.scalings[kind];
            s.offsets = ReadLine(in, p);
            s.weights = ReadLine(in, p);
            for (int i = 0; i < n; ++i)
                s.rows.push_back(ReadLine(in, p));
            continue;
        }
        Reference r;
        r.name = word;
        int n = 0, p = 0;
        in >> n >> p;
        r.raw = NCDataMatrix<float>(n, p);
        for (int i = 1; i <= n; ++i) {
            const auto v = ReadLine(in, p);
            for (int j = 1; j <= p; ++j)
                r.raw(i, j, static_cast<float>(v[static_cast<size_t>(j - 1)]));
        }
        // The set is stored before its scalings are known; later passes of the loop add them
        // through out.back().
        out.push_back(std::move(r));
    }
    return out;
}

void ExpectNear(double expected, double actual, const std::string& what)
{
    // The tolerance is relative for large values and absolute for small ones: an expected 1000
    // allows 0.02, an expected 0.5 allows 0.00002.
    EXPECT_NEAR(actual, expected, 2e-5 * std::max(1.0, std::fabs(expected))) << what;
}
} // namespace

// ---- centres and weights ----------------------------------------------------------------------

TEST(BlockScaling, ScalingsAgreeWithNumpyOnDataWithMissingValues)
{
    const auto refs = ReadReferences();
    // Without this check a missing reference file would leave the loop below with nothing to do
    // and the test would pass.
    ASSERT_EQ(refs.size(), 2u);
    for (const Reference& ref : refs) {
        std::vector<std::string> names;
        for (int j = 1; j <= ref.raw.SizeColumns(); ++j)
            names.push_back('v' + std::to_string(j));
        wstest::DataProject data(names, ref.raw);
        NCWSOptions options;
        // The kind must match the word used in the reference file. The cases differ in base
        // scaling, centring and block scaling; block2 and block4 put every term into block 1, so
        // the whole X block shares one block factor.
        const struct
        {
            const char* kind;
            ScaleStruct s;
        } cases[] = {
            {"uv", ScaleStruct(ScaleE::UnitVariance, CenterTypeE::Centered, 1.0f, BlockScaleTypeE::None, 0, -99.0f)},
            {"pareto", ScaleStruct(ScaleE::Pareto, CenterTypeE::Centered, 1.0f, BlockScaleTypeE::None, 0, -99.0f)},
            {"uvn", ScaleStruct(ScaleE::UnitVariance, CenterTypeE::None, 1.0f, BlockScaleTypeE::None, 0, -99.0f)},
            {"block2",
             ScaleStruct(ScaleE::UnitVariance, CenterTypeE::Centered, 1.0f, BlockScaleTypeE::InvSqrt, 1, -99.0f)},
            {"block4",
             ScaleStruct(ScaleE::UnitVariance, CenterTypeE::Centered, 1.0f, BlockScaleTypeE::InvFourthRoot, 1, -99.0f)},
        };
        for (const auto& c : cases) {
            const std::string what = ref.name + " " + c.kind;
            // A fresh workset for each case keeps the scales set for one kind from reaching the
            // next.
            auto w = WorksetSpec::Create(data.container, &options);
            w->MakeDefaultWorkset(true);
            BlockSpec& x = w->GetXBlock();
            for (int i = 1; i <= x.SizeTerms(); ++i)
                x.SetScale(i, &c.s);
            std::unique_ptr<BlockData> pData;
            // The third argument switches scaling on; with false no scale segment is built, as the
            // unscaled block test further down shows. The scaled data come back through pData and
            // the pipe keeps what is needed to repeat the steps on other rows.
            const auto pPipe = x.GetPipe(&pData, nullptr, true, false, nullptr, nullptr, 0, false, nullptr);
            ASSERT_TRUE(pPipe && pData) << what;
            const Reference::Scaling& e = ref.scalings.at(c.kind);
            // Weights and offsets are asked for by the column terms of the built data, so entry j
            // belongs to column j of the matrix and of the reference.
            const NCDataVector<float> wts = pPipe->GetTermWeights(pData->mColumnTerms);
            const NCDataVector<float> offs = pPipe->GetTermOffsets(pData->mColumnTerms);
            for (int j = 1; j <= ref.raw.SizeColumns(); ++j) {
                ExpectNear(e.weights[static_cast<size_t>(j - 1)], wts[j], what + " weight " + std::to_string(j));
                ExpectNear(e.offsets[static_cast<size_t>(j - 1)], offs[j], what + " offset " + std::to_string(j));
                for (int i = 1; i <= ref.raw.SizeRows(); ++i) {
                    const double x = e.rows[static_cast<size_t>(i - 1)][static_cast<size_t>(j - 1)];
                    // A missing cell must come out as exactly -99 and not as a scaled -99, so it
                    // is compared for equality. The exact test on the double works because -99 has
                    // an exact binary value.
                    if (x == -99)
                        EXPECT_EQ(pData->mMatrix[i][j], -99.0f) << what;
                    else
                        ExpectNear(x, pData->mMatrix[i][j], what + " cell");
                }
            }
            // The workset's own rows loaded again through the stored pipe.
            const NCDataMatrix<float> raw = data.container->DoGetData(false, nullptr);
            const NCUIntVector ids = data.container->GetVarIDs();
            // Load gets raw, unscaled rows together with the identifiers of their columns, and has
            // to reach the same cells by applying the stored offsets and weights instead of
            // estimating new ones. The result is compared with the first build and not with the
            // reference, which isolates errors of storing and reapplying.
            const auto pAgain = pPipe->Load(&raw, data.project, &ids, &data.container->GetObservationInfoVector(),
                                            VarsOf(data.project), nullptr, false, nullptr, nullptr, -1);
            ASSERT_TRUE(pAgain) << what;
            for (int i = 1; i <= raw.SizeRows(); ++i)
                for (int j = 1; j <= raw.SizeColumns(); ++j)
                    EXPECT_NEAR(pAgain->mMatrix[i][j], pData->mMatrix[i][j],
                                1e-5f * std::max(1.0f, std::fabs(pData->mMatrix[i][j])))
                        << what;
        }
    }
}

// Calls the weight calculation directly on a one-column block, without building a pipe, so that
// each special case can be given as a literal column.
TEST(BlockScaling, WeightAndOffsetCases)
{
    wstest::DataProject data({"A"}, wstest::Matrix(3, 1));
    const BlockSpec block(data.container);
    // The default offset of -99 means that no offset has been set; the block scaling fields keep
    // the values ScaleStruct gives them.
    const auto S = [](ScaleE::Scale b, CenterTypeE::CenterType c, float mod = 1.0f, float off = -99.0f) {
        ScaleStruct s;
        s.meBaseScale = b;
        s.meCenter = c;
        s.mfModifier = mod;
        s.mfOffset = off;
        return s;
    };
    // A scaled cell is (x - offset) * weight. For 1, 2, 3, 4 the mean is 2.5 and the squared
    // deviations sum to 5, so the deviation is sqrt(5 / 3) = 1.291 and the weight 0.7746; Pareto
    // takes 1 / sqrt(1.291) = 0.8801 and a modifier of 2 doubles the weight. Without centring the
    // sum of squares is divided by n: 3 and 4 give sqrt(25 / 2) = 3.536 and 0.2828. A column with
    // no variance, or next to none for its level, gets weight 1 and so no division by a tiny
    // number.
    const struct
    {
        const char* what;
        std::vector<float> column;
        ScaleStruct s;
        double offset, weight;
        // Left empty where only the offset and the weight are to be checked; the loop over the
        // cells then does nothing. In the unset frozen case the centre itself is missing, so every
        // cell becomes missing too.
        std::vector<float> result;
    } cases[] = {
        {"uv",
         {1, 2, 3, 4},
         S(ScaleE::UnitVariance, CenterTypeE::Centered),
         2.5,
         0.7745967,
         {-1.5f * 0.7745967f, -0.5f * 0.7745967f, 0.5f * 0.7745967f, 1.5f * 0.7745967f}},
        {"constant", {5, 5, 5}, S(ScaleE::UnitVariance, CenterTypeE::Centered), 5, 1, {0, 0, 0}},
        {"constant relative to level",
         {1000, 1000.0001f, 1000},
         S(ScaleE::UnitVariance, CenterTypeE::Centered),
         1000.0000333,
         1,
         {}},
        {"pareto", {1, 2, 3, 4}, S(ScaleE::Pareto, CenterTypeE::Centered), 2.5, 0.8801117, {}},
        {"uncentred", {3, 4}, S(ScaleE::UnitVariance, CenterTypeE::None), 0, 0.2828427, {0.8485281f, 1.1313709f}},
        {"percent of mean", {10, 20, 30}, S(ScaleE::PercentOfMean, CenterTypeE::Centered, 10.0f), 20, 0.1, {-1, 0, 1}},
        {"unset frozen centre", {1, 2, 3}, S(ScaleE::None, CenterTypeE::Frozen), -99, 1, {-99, -99, -99}},
        {"centred to exactly -99", {0, 198}, S(ScaleE::None, CenterTypeE::Centered), 99, 1, {-99.00001f, 99}},
        {"modifier", {1, 2, 3, 4}, S(ScaleE::UnitVariance, CenterTypeE::Centered, 2.0f), 2.5, 1.5491933, {}},
    };
    for (const auto& c : cases) {
        BlockData d;
        d.mMatrix = NCDataMatrix<float>(static_cast<int>(c.column.size()), 1);
        for (size_t i = 0; i < c.column.size(); ++i)
            d.mMatrix(static_cast<int>(i + 1), 1, c.column[i]);
        long double off = 0, w = 0;
        // Besides returning the offset and weight, the call rewrites column 1 of the block in
        // place, which is what the cell checks below rely on.
        block.CaclulateWeightAndOffset(c.s, 1, &d, &off, &w);
        EXPECT_NEAR(static_cast<double>(off), c.offset, 1e-6 * std::max(1.0, std::fabs(c.offset))) << c.what;
        EXPECT_NEAR(static_cast<double>(w), c.weight, 1e-6) << c.what;
        for (size_t i = 0; i < c.result.size(); ++i)
            EXPECT_NEAR(d.mMatrix[static_cast<int>(i + 1)][1], c.result[i], 1e-5) << c.what;
    }
    // A centred value of exactly -99 stays present.
    BlockData d;
    // The cell tolerance of 1e-5 in the loop above would also accept a plain -99, so the count of
    // missing values has to settle it: 0 - 99 must land just beside the missing marker, or a real
    // observation would be lost.
    d.mMatrix = Rows({{0}, {198}});
    long double off = 0, w = 0;
    block.CaclulateWeightAndOffset(S(ScaleE::None, CenterTypeE::Centered), 1, &d, &off, &w);
    EXPECT_EQ(d.mMatrix.GetNumColMisVal(1), 0);
}

TEST(BlockScaling, ExpandedTermsTakeTheDerivedScalingOfTheirMothers)
{
    wstest::DataProject data({"A", "B", "C"}, Rows({{1, 5, 2}, {2, 3, 7}, {3, 8, 1}, {5, 1, 4}, {4, 6, 6}}));
    NCWSOptions options;
    auto w = WorksetSpec::Create(data.container, &options);
    w->MakeDefaultWorkset(true);
    const auto* vars = VarsOf(data.project);
    const unsigned int A = data.ids[0], B = data.ids[1];
    const ScaleStruct pareto(ScaleE::Pareto, CenterTypeE::None, 1.0f, BlockScaleTypeE::None, 0, -99.0f);
    ASSERT_TRUE(w->SetScale(2, &pareto));
    // Both mothers are already in X through the default workset; a cross term is refused while one
    // of them is absent.
    const int ab = w->AddTerm(M(vars, {A, B}), BlockE::X);
    ASSERT_GT(ab, 0);
    const ScaleStruct frozenUser(ScaleE::Pareto, CenterTypeE::None, 3.0f, BlockScaleTypeE::None, 0, -99.0f);
    // Sets the scale on the block itself. The build below derives the base scaling and centring of
    // A*B again from A and B, so from this struct only the modifier 3 is expected to last.
    w->GetXBlock().SetScale(ab, &frozenUser);
    std::unique_ptr<BlockData> pData;
    const auto pPipe = w->GetXBlock().GetPipe(&pData, nullptr, true, false, nullptr, nullptr, 0, false, nullptr);
    ASSERT_TRUE(pPipe && pData);
    // UV (centred) and Pareto (uncentred) tie: unit variance, centred; the
    // user's modifier survives, the base scaling and centring do not.
    const ScaleStruct* s = w->GetScale(ab);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->meBaseScale, ScaleE::UnitVariance);
    EXPECT_EQ(s->meCenter, CenterTypeE::Centered);
    EXPECT_EQ(s->mfModifier, 3.0f);
    // The product column is centred and carries the modifier over its deviation.
    const int k = pData->mColumnTerms.Size();
    EXPECT_EQ(pData->mColumnTerms[k].GetTermOrder(), 2);
    double sum = 0, ss = 0;
    for (int i = 1; i <= 5; ++i) {
        sum += pData->mMatrix[i][k];
        ss += pData->mMatrix[i][k] * pData->mMatrix[i][k];
    }
    EXPECT_NEAR(sum, 0.0, 1e-4);
    // With five rows the deviation divides by 4. Unit variance brings it to 1 and the modifier
    // multiplies it by 3, so 3 is expected whatever the raw product values were.
    EXPECT_NEAR(std::sqrt(ss / 4), 3.0, 1e-4);
}

TEST(BlockScaling, WeightBeyondTheFloatRangeStopsTheBuildWithTheTermsName)
{
    // The column Huge holds tiny values: 0, 1e-40, 0 and -1e-40 have a deviation of about 8e-41,
    // so the weight would be about 1.2e40, past the largest float of about 3.4e38.
    wstest::DataProject data({"Huge", "B"}, Rows({{0, 1}, {1e-40f, 2}, {0, 3}, {-1e-40f, 4}}));
    NCWSOptions options;
    auto w = WorksetSpec::Create(data.container, &options);
    w->MakeDefaultWorkset(true);
    w->SetModelNumber(4);
    // Must be in place before the build, because the fatal message and its caption are read back
    // from it.
    UserCommSwitcher<PipeTest::ScriptedUserComm> sink;
    std::unique_ptr<BlockData> pData;
    EXPECT_FALSE(w->GetXBlock().GetPipe(&pData, nullptr, true, false, nullptr, nullptr, 0, false, nullptr));
    EXPECT_FALSE(pData);
    // Exactly one message: the build stops at the term it cannot scale and does not report a
    // second failure on the way out.
    ASSERT_EQ(sink.Get().mFatal.size(), 1u);
    EXPECT_NE(sink.Get().mFatal[0].find("The term 'Huge' could not be scaled"), std::string::npos);
    EXPECT_EQ(sink.Get().mCaptions.back(), "Building Workset 4");
}

// ---- block pipes -----------------------------------------------------------------------------

TEST(BlockPipeBuild, UnscaledBlockHasAFrontOnlyAndCentredFollowsTheSpecification)
{
    wstest::DataProject data({"A", "B", "C"}, wstest::Matrix(4, 3));
    NCWSOptions options;
    auto w = WorksetSpec::Create(data.container, &options);
    w->MakeDefaultWorkset(true);
    std::unique_ptr<BlockData> pData;
    const auto pPipe = w->GetXBlock().GetPipe(&pData, nullptr, false, false, nullptr, nullptr, 0, false, nullptr);
    ASSERT_TRUE(pPipe && pData);
    EXPECT_EQ(pPipe->SizeSegments(), 0);
    EXPECT_EQ(pData->mMatrix[2][3], 6.0f);
    // Although no scale segment was built, the pipe reports itself as centred, because the answer
    // comes from the scales in the block's specification and not from the segments. Code that
    // needs to know whether the numbers were centred must not rely on this flag alone.
    EXPECT_TRUE(pPipe->IsCentered());
    EXPECT_TRUE(pData->mbCentered);

    // Scale entries of no term: no scale segment, not centred.
    for (int i = 1; i <= 3; ++i)
        w->GetXBlock().SetScale(i, nullptr);
    // Scaling is asked for this time, but no term has a scale left, so the result is again a pipe
    // without segments, now also reporting uncentred.
    const auto pNeutral = w->GetXBlock().GetPipe(&pData, nullptr, true, false, nullptr, nullptr, 0, false, nullptr);
    ASSERT_TRUE(pNeutral);
    EXPECT_EQ(pNeutral->SizeSegments(), 0);
    EXPECT_FALSE(pNeutral->IsCentered());
}

TEST(BlockPipeBuild, ExpandedClassTermsAreRecountedAtEveryBuild)
{
    wstest::DataProject data({"A", "B", "C"}, wstest::Matrix(5, 3));
    NCWSOptions options;
    auto w = WorksetSpec::Create(data.container, &options);
    w->MakeDefaultWorkset(true);
    const auto* vars = VarsOf(data.project);
    const unsigned int A = data.ids[0], B = data.ids[1];
    ModelTerm* a = M(vars, {A});
    const std::set<std::int32_t> c12{1, 2}, c23{2, 3}, c3{3};
    a->SetClasses(&c12);
    // A is already in X from the default workset. Adding it again puts the term with classes in
    // place of the old one, as the column count for class 3 below confirms.
    w->AddTerm(a, BlockE::X);
    ModelTerm* b = M(vars, {B});
    b->SetClasses(&c23);
    w->AddTerm(b, BlockE::X);
    const int ab = w->AddTerm(M(vars, {A, B}), BlockE::X);
    ASSERT_GT(ab, 0);
    BlockSpec& x = w->GetXBlock();
    // A has classes 1 and 2, B has 2 and 3, so A*B gets the shared class 2. The counters are then
    // 1 for class 1 (A), 3 for class 2 (A, B, A*B) and 1 for class 3 (B); C has no classes and is
    // not counted. Repeating the build shows that A*B is counted afresh: adding it on top each
    // time would give 4 for class 2 in the second round.
    for (int build = 0; build < 3; ++build) {
        ASSERT_TRUE(x.GetPipe(nullptr, nullptr, true, false, nullptr, nullptr, 0, false, nullptr));
        EXPECT_EQ(x.GetModelTerm(ab)->GetClasses(), (std::set<std::int32_t>{2}));
        EXPECT_EQ(x.GetClassCounters(), (std::map<int, int>{{1, 1}, {2, 3}, {3, 1}})) << "build " << build;
    }
    // A class argument leaves out the terms of other classes.
    std::unique_ptr<BlockData> pData;
    ASSERT_TRUE(x.GetPipe(&pData, nullptr, true, false, nullptr, nullptr, 3, false, nullptr));
    // A and A*B do not hold class 3 and are left out. C stays, since a term without classes takes
    // part in each class.
    EXPECT_EQ(pData->mColumnTerms.Size(), 2); // B and C
    // Disjoint classes remove the expanded term.
    ModelTerm* b3 = M(vars, {B});
    b3->SetClasses(&c3);
    w->AddTerm(b3, BlockE::X);
    // B now has class 3 alone and A has 1 and 2, so A*B has no class left. The return value is the
    // number of terms removed.
    EXPECT_EQ(x.CheckExpandedClassTerms(), 1);
    EXPECT_EQ(x.SizeExpanded(), 0);
}

// The workset checks its expanded terms: each takes the classes its
// variables share, and one whose variables share none goes.
TEST(BlockPipeBuild, WorksetChecksItsExpandedClassTerms)
{
    wstest::DataProject data({"A", "B", "C", "D"}, wstest::Matrix(5, 4));
    NCWSOptions options;
    auto w = WorksetSpec::Create(data.container, &options);
    const auto* vars = VarsOf(data.project);
    const unsigned int A = data.ids[0], B = data.ids[1], C = data.ids[2], D = data.ids[3];
    const auto add = [&](std::initializer_list<unsigned int> mothers, std::set<std::int32_t> classes,
                         BlockE::Block eBlock) {
        ModelTerm* t = M(vars, mothers);
        // An empty set means that SetClasses is not called at all, which leaves the classes of an
        // expanded term to be worked out from its mothers.
        if (!classes.empty())
            t->SetClasses(&classes);
        return w->AddTerm(t, eBlock);
    };
    ASSERT_GT(add({A}, {1}, BlockE::X), 0);
    ASSERT_GT(add({B}, {2}, BlockE::X), 0);
    ASSERT_GT(add({C}, {1, 2}, BlockE::X), 0);
    // Expanded terms must come after the single terms they are built from. A*B joins classes 1 and
    // 2 and shares none; A*C joins 1 with 1 and 2 and shares class 1.
    ASSERT_GT(add({A, B}, {}, BlockE::X), 0);
    ASSERT_GT(add({A, C}, {}, BlockE::X), 0);
    ASSERT_GT(add({D}, {}, BlockE::Y), 0);
    ASSERT_EQ(w->SizeTerms(), 6);

    EXPECT_EQ(w->CheckExpandedClassTerms(), 1);
    ASSERT_EQ(w->SizeX(), 4);
    EXPECT_EQ(w->SizeY(), 1);
    ASSERT_EQ(w->GetXBlock().SizeExpanded(), 1);
    // With A*B gone the order is A, B, C, A*C and then D in Y, so the surviving cross term has
    // moved up to position 4.
    const ModelTerm* pKept = w->GetModelTerm(4);
    ASSERT_EQ(pKept->GetTermOrder(), 2);
    EXPECT_EQ(pKept->GetMotherVariables()[2], C);
    EXPECT_EQ(pKept->GetClasses(), (std::set<std::int32_t>{1}));
    // A second call finds nothing more to remove, so the check can be repeated without harm to the
    // terms that passed.
    EXPECT_EQ(w->CheckExpandedClassTerms(), 0);
}

// ---- workset pipes ------------------------------------------------------------------------------

namespace
{
// The members are initialised in the order written, and that order matters: the workset is created
// from the container in data and from the address of options, so both must come before w. They
// also outlive it, since destruction runs the other way round.
struct WorksetPipe : ::testing::Test
{
    // A, B, C in X, D in Y; six rows with variance everywhere.
    wstest::BundleDataProject data{
        {"A", "B", "C", "D"},
        Rows({{1, 4, 2, 10}, {2, 3, 7, 12}, {3, 8, 1, 11}, {5, 1, 4, 15}, {4, 6, 6, 13}, {6, 2, 9, 18}})};
    NCWSOptions options;
    std::shared_ptr<WorksetSpec> w = WorksetSpec::Create(data.container, &options);
    UserCommSwitcher<PipeTest::ScriptedUserComm> sink;
    const NCVariables* vars = VarsOf(data.project);

    // Position 4 is D. It remains at position 4 after the move, because Y terms are numbered after
    // the X terms.
    void SetUp() override
    {
        w->MakeDefaultWorkset(true);
        w->SetBlock(4, BlockE::Y);
    }
    // A default workset over other data, its last variable in Y.
    std::shared_ptr<WorksetSpec> Other(const wstest::DataProject& d)
    {
        // The workset is given the address of the fixture's options, so it must not be kept beyond
        // the test.
        auto p = WorksetSpec::Create(d.container, &options);
        p->MakeDefaultWorkset(true);
        p->SetBlock(static_cast<int>(d.ids.size()), BlockE::Y);
        return p;
    }
    // A null block gives an empty list, so a missing block fails the comparison of names instead
    // of crashing the test.
    std::vector<std::string> Names(const BlockData* p)
    {
        std::vector<std::string> out;
        for (int k = 1; p && k <= p->mColumnTerms.Size(); ++k)
            out.push_back(p->mColumnTerms[k].GetPrimaryName(vars));
        return out;
    }
};
} // namespace

TEST_F(WorksetPipe, EachModelTypeBuildsItsBlocks)
{
    std::shared_ptr<PSData> pData;
    // The class argument 0 asks for the whole workset. Pipe and data are reused by the builds that
    // follow, so each successful call must replace the earlier data completely, including a Y
    // block that is no longer wanted.
    auto pPipe = w->GetPipe(&pData, 0, ModelTypeE::PLS, true, true, false);
    ASSERT_TRUE(pPipe && pData);
    EXPECT_EQ(Names(pData->GetXBlock()), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(Names(pData->GetYBlock()), (std::vector<std::string>{"D"}));
    EXPECT_TRUE(pPipe->GetBlockPipe(1));
    EXPECT_EQ(pData->SizeObservations(), 6);

    pPipe = w->GetPipe(&pData, 0, ModelTypeE::PCA_X, true, true, false);
    ASSERT_TRUE(pPipe && pData);
    // Index 1 is the Y pipe. A model with one block has neither that pipe nor Y data.
    EXPECT_FALSE(pPipe->GetBlockPipe(1));
    EXPECT_FALSE(pData->GetYBlock());

    pPipe = w->GetPipe(&pData, 0, ModelTypeE::PCA_Y, true, true, false);
    ASSERT_TRUE(pPipe && pData);
    // A model on Y alone still delivers its variables as the X block of the data; readers of
    // PSData must not conclude from the block's name where a variable sits in the workset.
    EXPECT_EQ(Names(pData->GetXBlock()), (std::vector<std::string>{"D"}));
    EXPECT_FALSE(pPipe->GetBlockPipe(1));

    pPipe = w->GetPipe(&pData, 0, ModelTypeE::PCA_XY, true, true, false);
    ASSERT_TRUE(pPipe && pData);
    EXPECT_EQ(Names(pData->GetXBlock()), (std::vector<std::string>{"A", "B", "C", "D"}));

    // No data output: the pipe alone.
    EXPECT_TRUE(w->GetPipe(nullptr, 0, ModelTypeE::PLS, true, true, false));

    // PLS without Y terms: no Y pipe and no complaint.
    w->SetBlock(4, BlockE::X);
    pPipe = w->GetPipe(&pData, 0, ModelTypeE::PLS, true, true, false);
    ASSERT_TRUE(pPipe);
    EXPECT_FALSE(pPipe->GetBlockPipe(1));
    EXPECT_TRUE(sink.Get().mFatal.empty());
    // 0x777 is no known model type. That is a programming error, so it throws instead of returning
    // a null pipe with a message to the user.
    EXPECT_THROW(w->GetPipe(&pData, 0, 0x777, true, true, false), NCInternalError);
}

TEST_F(WorksetPipe, SanityCheckRefusals)
{
    // The switches say which blocks are asked for: X alone, Y alone, both merged into one, and
    // discriminant analysis. Each row gives one message even where two rules are broken: class 1
    // with x and da is refused for its class, while the same switches with class 0 are refused for
    // the X block, so the class is looked at first.
    const struct
    {
        int iClass;
        bool x, y, xy, da;
        const char* text;
    } cases[] = {
        {0, true, false, true, false, "Conflicting model type options.\nA model can not be created on both"},
        {1, true, false, false, true, "A PLS-DA model cannot be created from only one class."},
        {0, true, true, false, false, "A model cannot be created from only the X-block AND only the Y-block."},
        {0, true, false, false, true, "A PLS-DA model cannot only contain an X-block."},
        {0, false, true, false, true, "A PLS-DA model cannot only contain a Y-block."},
        {2, false, false, false, true, "A PLS-DA model cannot be created from only one class."},
        {0, false, false, true, true, "The X and Y block cannot be merged in a PLS-DA model."},
        {0, false, false, false, true, "The workset needs to have classes defined"},
    };
    for (const auto& c : cases) {
        // The sink is shared by all cases of the test, so it is emptied to let the count of one
        // message refer to the present case.
        sink.Get().mFatal.clear();
        EXPECT_FALSE(w->DoSanityCheck(c.iClass, c.x, c.y, c.xy, c.da)) << c.text;
        ASSERT_EQ(sink.Get().mFatal.size(), 1u) << c.text;
        EXPECT_NE(sink.Get().mFatal[0].find(c.text), std::string::npos) << sink.Get().mFatal[0];
        EXPECT_EQ(sink.Get().mCaptions.back(), "Create Model");
    }
    // Y only passes without X terms.
    for (int i = 3; i >= 1; --i)
        w->RemoveTerm(i);
    // X is empty now. A model on Y alone does not need it, while the same call without switches,
    // as for an ordinary two-block model, fails for lack of X-variables.
    EXPECT_TRUE(w->DoSanityCheck(0, false, true, false, false));
    EXPECT_FALSE(w->DoSanityCheck(0, false, false, false, false));
    EXPECT_NE(sink.Get().mFatal.back().find("The workset does not contain any X-variables."), std::string::npos);
}

// Covers what happens when nobody is there to answer: the muted user interface takes the default
// answer to each question, and here the defaults exclude the terms. B has 4 of 6 values missing
// and C has no variance, so of three X terms only A is left.
TEST_F(WorksetPipe, DefaultAnswersDropTermsAndRebuild)
{
    // Replace C by a constant and B by a mostly missing column.
    const NCDataMatrix<float> m =
        Rows({{1, -99, 5, 10}, {2, -99, 5, 12}, {3, -99, 5, 11}, {5, -99, 5, 15}, {4, 6, 5, 13}, {6, 2, 5, 18}});
    wstest::DataProject d2({"A", "B", "C", "D"}, m);
    auto w2 = Other(d2);
    UserCommSwitcher<MuteUserComm> mute;
    CheckMisValContext context;
    std::shared_ptr<PSData> pData;
    const auto pPipe =
        w2->GetPipeAndCheckMisVal(&pData, &context, 0, ModelTypeE::PLS, true, true, false, false, nullptr);
    ASSERT_TRUE(pPipe && pData);
    EXPECT_TRUE(context.mbChanged);
    // The terms are gone from the workset as well as from the built data, and so later builds
    // start from the reduced workset.
    EXPECT_EQ(w2->SizeX(), 1);
    EXPECT_EQ(pData->GetXBlock()->mColumnTerms.Size(), 1);

    // Starts as true so that the test shows the call writing false: after the first build has
    // dropped the two terms, nothing is left to change.
    bool bChanged = true;
    EXPECT_TRUE(w2->GetDefaultPipe(&pData, &bChanged, 0));
    EXPECT_FALSE(bChanged);
}

TEST_F(WorksetPipe, AHugeDeviationCancelsTheBuild)
{
    const ScaleStruct none(ScaleE::None, CenterTypeE::None, 1.0f, BlockScaleTypeE::None, 0, -99.0f);
    const NCDataMatrix<float> m = Rows({{1, 1e12f, 10}, {2, 3e12f, 12}, {3, -2e12f, 11}, {5, 4e12f, 15}});
    wstest::DataProject d2({"A", "B", "D"}, m);
    auto w2 = Other(d2);
    // Removes the scaling of B, so that its deviation in the order of 1e12 reaches the check as it
    // is. With unit variance it would be brought down to 1.
    ASSERT_TRUE(w2->SetScale(2, &none));
    CheckMisValContext context;
    std::shared_ptr<PSData> pData;
    EXPECT_FALSE(w2->GetPipeAndCheckMisVal(&pData, &context, 0, ModelTypeE::PLS, true, true, false, false, nullptr));
    // A cancelled build returns neither pipe nor data, and mbCancelled is what tells a refusal by
    // the user apart from other failures.
    EXPECT_FALSE(pData);
    EXPECT_TRUE(context.mbCancelled);
    ASSERT_FALSE(sink.Get().mQuestions.empty());
    EXPECT_NE(sink.Get().mQuestions.back().find("The standard deviation of variable B is"), std::string::npos);
    // A context already cancelled does nothing.
    EXPECT_FALSE(w2->GetPipeAndCheckMisVal(&pData, &context, 0, ModelTypeE::PLS, true, true, false, false, nullptr));
}

TEST_F(WorksetPipe, YesToAllCarriesOverToLaterTerms)
{
    const NCDataMatrix<float> m = Rows({{1, 5, 5, 10}, {2, 5, 5, 12}, {3, 5, 5, 11}, {5, 5, 5, 15}, {4, 5, 5, 13}});
    wstest::DataProject d2({"A", "B", "C", "D"}, m);
    auto w2 = Other(d2);
    // Only one answer is scripted although B and C are both constant. If the check on C asked
    // again it would be recorded as a second question, so a count of one proves that the first
    // answer was remembered.
    sink.Get().mAnswers = {UserComm::YesToAll};
    CheckMisValContext context;
    EXPECT_TRUE(w2->GetPipeAndCheckMisVal(nullptr, &context, 0, ModelTypeE::PLS, true, true, false, false, nullptr));
    EXPECT_EQ(sink.Get().mQuestions.size(), 1u);
    // The answer is held in the context and not in the workset, so it lasts as long as the caller
    // goes on passing the same context.
    EXPECT_EQ(context.miColumnAnswer, UserComm::YesToAll);
    EXPECT_EQ(w2->SizeX(), 1);
}

// No answers are scripted, and a question without one counts as a no. Each complaint is therefore
// recorded while the term stays, which lets the later checks on the same column run too.
TEST_F(WorksetPipe, EachColumnCheckAsksItsOwnQuestionAndANoKeepsTheTerm)
{
    constexpr float M = -99.0f;
    // A recorded question is the message and the prompt joined by a bar, so this tail is appended
    // to each expected text.
    const char* const kTerm = "|Do you want to exclude this term?";
    // Four of six values missing are the 66.67 percent of the first case. The constant column is
    // asked about twice, first for having no value off the median and then for its variance,
    // because a no to the first question does not skip the second.
    const struct
    {
        const char* szName;
        std::vector<float> b; // the column B; A, C and D vary
        std::vector<std::string> questions;
    } cases[] = {
        {"mostly missing", {M, M, M, M, 6, 2}, {std::string("The term 'B' contains 66.67% missing values.") + kTerm}},
        {"one value off the median",
         {5, 5, 5, 5, 5, 7},
         {std::string("The term 'B' contains only 1 values different from the median.") + kTerm}},
        {"constant",
         {5, 5, 5, 5, 5, 5},
         {std::string("The term 'B' contains only 0 values different from the median.") + kTerm,
          std::string("The term 'B' has zero or close to zero variance.") + kTerm}},
        {"varying", {4, 3, 8, 1, 6, 2}, {}},
    };
    // These three columns vary and have no missing values, so every question recorded can only
    // concern B.
    const std::vector<float> a{1, 2, 3, 5, 4, 6}, c{2, 7, 1, 4, 6, 9}, d{10, 12, 11, 15, 13, 18};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.szName);
        std::vector<std::vector<float>> rows;
        for (std::size_t r = 0; r < a.size(); ++r)
            rows.push_back({a[r], k.b[r], c[r], d[r]});
        wstest::DataProject d2({"A", "B", "C", "D"}, Rows(rows));
        auto w2 = Other(d2);
        sink.Get().mQuestions.clear();
        CheckMisValContext context;
        std::shared_ptr<PSData> pData;
        ASSERT_TRUE(w2->GetPipeAndCheckMisVal(&pData, &context, 0, ModelTypeE::PLS, true, true, false, false, nullptr));
        EXPECT_EQ(sink.Get().mQuestions, k.questions);
        EXPECT_FALSE(context.mbCancelled);
        // Three terms before and after: a no must leave both the workset and the built block
        // complete.
        EXPECT_EQ(w2->SizeX(), 3);
        EXPECT_EQ(pData->GetXBlock()->mColumnTerms.Size(), 3);
    }
}

TEST_F(WorksetPipe, LagsOverASourceThatFallsBackAreDroppedOnlyWithTheUsersConsent)
{
    // T falls back at row 4; U increases. A lag of X over each, D in Y.
    const NCDataMatrix<float> m =
        Rows({{1, 1, 1, 10}, {2, 2, 2, 12}, {4, 3, 3, 11}, {3, 2, 4, 15}, {6, 5, 5, 13}, {5, 6, 6, 18}});
    // The X block starts with X, T, U and the two lags, five terms. T runs 1, 2, 3, 2, 5, 6 and
    // falls at the fourth row, so a yes removes the one lag that uses it and leaves four; the lag
    // over U stays.
    const struct
    {
        const char* szName;
        std::vector<int> answers;
        bool bBuilt;
        int nX; // the X terms afterwards
    } cases[] = {
        {"a no cancels the build", {UserComm::No}, false, 5},
        {"a yes drops the lags over T", {UserComm::Yes}, true, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szName);
        wstest::DataProject d2({"X", "T", "U", "D"}, m);
        auto w2 = Other(d2);
        const auto* vars2 = VarsOf(d2.project);
        const NCUIntVector mother{d2.ids[0]};
        // A lag record with a source variable shifts by the values of that source, here 1.0 in
        // units of T or U, instead of by a number of rows. That is why the source has to increase
        // steadily.
        ASSERT_GT(
            w2->AddTerm(new ModelTerm(&mother, TermLagInfoVector{TermLagInfo(d2.ids[1], UNIQUEID_UNKNOWN, 1.0)}, vars2),
                        BlockE::X),
            0);
        ASSERT_GT(
            w2->AddTerm(new ModelTerm(&mother, TermLagInfoVector{TermLagInfo(d2.ids[2], UNIQUEID_UNKNOWN, 1.0)}, vars2),
                        BlockE::X),
            0);
        ASSERT_EQ(w2->SizeX(), 5);
        // Questions, captions and answers of the previous case are replaced together; otherwise
        // the entries at index 0 below would belong to that case.
        sink.Get().mQuestions.clear();
        sink.Get().mCaptions.clear();
        sink.Get().mAnswers = c.answers;
        CheckMisValContext context;
        std::shared_ptr<PSData> pData;
        const auto pPipe =
            w2->GetPipeAndCheckMisVal(&pData, &context, 0, ModelTypeE::PLS, true, true, true, false, nullptr);
        EXPECT_EQ(static_cast<bool>(pPipe), c.bBuilt);
        EXPECT_EQ(context.mbCancelled, !c.bBuilt);
        ASSERT_FALSE(sink.Get().mQuestions.empty());
        EXPECT_EQ(sink.Get().mQuestions[0],
                  "The variable T used as source for lagging is not monotonically increasing. \nAll lags or leads "
                  "based on this variables will be excluded. \nTo identify why the variable is not monotonically "
                  "increasing, you can use Quick info available in the Workset Spreadsheet page with View 'workset "
                  "as raw data'.|Do you want to continue?");
        EXPECT_EQ(sink.Get().mCaptions[0], "Building workset");
        // After a cancelled build the count must still be five: refusing must not leave the
        // workset half changed.
        EXPECT_EQ(w2->SizeX(), c.nX);
    }
}

// A qualitative variable without settings expands into no column of the
// block, alone or in a cross term; the workset keeps its terms.
TEST(WorksetPipeQualitative, AVariableWithoutSettingsGivesNoColumn)
{
    const auto project = MergeTestProject::Make();
    // Q0 is a qualitative variable with an empty list of settings and H has two, x and y. H
    // expands into one column per setting, so Q0 expands into none.
    const std::vector<unsigned int> ids{project->AddVar("A"), project->AddVar("B"), project->AddQualVar("Q0", {}),
                                        project->AddQualVar("H", {"x", "y"})};
    const NCDataMatrix<float> values =
        Rows({{1, 4, -99, 1}, {2, 3, -99, 2}, {4, 1, -99, 1}, {3, 5, -99, 2}, {5, 2, -99, 2}, {6, 7, -99, 1}});
    project->AddDataSet("D", 1, values, project->AddObservations("o", 6), ids);
    const auto container = std::make_shared<FullCompoundDataset>(project, std::vector<int>{1}, std::set<int>{});
    NCWSOptions options;
    const auto w = WorksetSpec::Create(container, &options);
    w->MakeDefaultWorkset(true);
    const auto* vars = VarsOf(project);
    ASSERT_GT(w->AddTerm(M(vars, {ids[2], ids[3]}), BlockE::X), 0);
    ASSERT_GT(w->AddTerm(M(vars, {ids[0], ids[3]}), BlockE::X), 0);
    // Four single terms and two cross terms. That the block below also has six columns is a
    // coincidence: A and B give one each, H gives two, A*H gives two, and Q0 and Q0*H give none.
    ASSERT_EQ(w->SizeX(), 6);
    std::shared_ptr<PSData> pData;
    ASSERT_TRUE(w->GetPipe(&pData, 0, ModelTypeE::PCA_X, true, true, false));
    const BlockData* x = pData->GetXBlock();
    ASSERT_TRUE(x);
    std::vector<std::string> names;
    for (int k = 1; k <= x->mColumnTerms.Size(); ++k)
        names.push_back(x->mColumnTerms[k].GetPrimaryName(vars));
    EXPECT_EQ(names, (std::vector<std::string>{"A", "B", "H(x)", "H(y)", "A*H(x)", "A*H(y)"}));
    EXPECT_EQ(x->mMatrix.SizeColumns(), 6);
    EXPECT_EQ(w->SizeX(), 6);
}

TEST_F(WorksetPipe, RowsWithTooManyMissingValuesAreDropped)
{
    const NCDataMatrix<float> m =
        Rows({{1, 4, 2, 10}, {-99, -99, -99, 12}, {3, 8, 1, 11}, {5, 1, 4, 15}, {4, 6, 6, 13}, {6, 2, 9, 18}});
    wstest::DataProject d2({"A", "B", "C", "D"}, m);
    auto w2 = Other(d2);
    // The default answers are wanted here, so the muted interface takes the place of the fixture's
    // scripted one.
    UserCommSwitcher<MuteUserComm> mute;
    CheckMisValContext context;
    std::shared_ptr<PSData> pData;
    ASSERT_TRUE(w2->GetPipeAndCheckMisVal(&pData, &context, 0, ModelTypeE::PLS, true, true, false, false, nullptr));
    EXPECT_TRUE(context.mbChanged);
    // The second row lacks all three X values and is taken off the workset's observation list
    // itself; the numbers that remain are still row numbers of the container and are not
    // renumbered.
    EXPECT_EQ(std::vector<int>(w2->GetObservations().begin(), w2->GetObservations().end()),
              (std::vector<int>{1, 3, 4, 5, 6}));
    EXPECT_EQ(pData->SizeObservations(), 5);
}

TEST_F(WorksetPipe, TemporaryLaggedMothersAndObservationListsAreRemovedOnEveryExit)
{
    const unsigned int A = data.ids[0];
    // The lag is added while A is still in X and stays there when A is removed. The workset then
    // holds B, C and A.L1, which makes before equal to 3.
    ASSERT_GT(w->AddTerm(M(vars, {A}, {1}), BlockE::X), 0);
    ASSERT_TRUE(w->RemoveTerm(1)); // A itself: the lag stays without its mother
    const int before = w->SizeX();
    std::shared_ptr<PSData> pData;
    ASSERT_TRUE(w->GetPipe(&pData, 0, ModelTypeE::PLS, true, true, false));
    EXPECT_EQ(w->SizeX(), before);
    // The values of A are needed to work out the lag, so a build adds A to the block for a while.
    // It must show up neither in the data nor in the workset afterwards.
    EXPECT_EQ(Names(pData->GetXBlock()), (std::vector<std::string>{"B", "C", "A.L1"}));
    // The observation list is lent to the block for the build alone. If it stayed, a later build
    // for another class could find the rows of this one.
    EXPECT_FALSE(w->GetXBlock().GetObservations());

    // A build cancelled inside the X block.
    PipeTest::CountingProgressGuard cancel(1);
    // A failed build has to undo the same two additions as a successful one. Comparing the term
    // count and both observation lists shows that the early exit passes through the clean-up as
    // well.
    EXPECT_FALSE(w->GetPipe(&pData, 0, ModelTypeE::PLS, true, true, false));
    EXPECT_EQ(w->SizeX(), before);
    EXPECT_FALSE(w->GetXBlock().GetObservations());
    EXPECT_FALSE(w->GetYBlock().GetObservations());
}

TEST_F(WorksetPipe, DefaultPipeChoosesTheClass)
{
    NCIntVector classes{2, 2, 7, 7, 2, 7};
    w->SetClasses(&classes);
    // Class 5 does not occur among the observations, so the pipe is built for class 2 instead; a
    // class that does occur is taken as asked.
    const struct
    {
        int asked, built;
    } cases[] = {{5, 2}, {7, 7}, {2, 2}};
    for (const auto& c : cases) {
        const auto pPipe = w->GetDefaultPipe(nullptr, nullptr, c.asked);
        ASSERT_TRUE(pPipe);
        EXPECT_EQ(pPipe->GetClassNumber(), c.built);
    }
}

TEST_F(WorksetPipe, DiscriminantYBlockIsTheClassDummiesInADatasetOfEachBuild)
{
    NCIntVector classes{0, 1, 2, 2, 1, 2};
    w->SetClasses(&classes);
    w->SetModelNumber(3);
    // Moves D out of Y, so that the Y block consists of nothing but the class columns made by the
    // build.
    w->SetBlock(4, BlockE::X);
    std::shared_ptr<PSData> pData;
    const auto pPipe = w->GetPipe(&pData, 0, ModelTypeE::PLS_DA, false, false, false);
    ASSERT_TRUE(pPipe && pData);
    const BlockData* y = pData->GetYBlock();
    ASSERT_TRUE(y);
    // The names carry the model number and the class number, which keeps the columns of two models
    // in one project apart.
    EXPECT_EQ(Names(y), (std::vector<std::string>{"$M3.DA1", "$M3.DA2"}));
    // The class-0 row is not used; the rest are the dummies of the sorted classes.
    ASSERT_EQ(y->mMatrix.SizeRows(), 5);
    // Rows 2 to 6 have the classes 1, 2, 2, 1, 2. The first column is 1 for class 1 and the second
    // for class 2, so each row has a single 1.
    const std::vector<std::vector<float>> dummies{{1, 0}, {0, 1}, {0, 1}, {1, 0}, {0, 1}};
    for (int r = 1; r <= 5; ++r)
        for (int c = 1; c <= 2; ++c)
            EXPECT_EQ(y->mMatrix[r][c], dummies[static_cast<size_t>(r - 1)][static_cast<size_t>(c - 1)]);
    EXPECT_EQ(data.project->miCreated, 1);
    // The same classes again: one more dataset.
    EXPECT_TRUE(w->GetPipe(&pData, 0, ModelTypeE::PLS_DA, false, false, false));
    // The dataset is not reused even though the classes are the same, so callers that build
    // repeatedly add a dataset to the project every time.
    EXPECT_EQ(data.project->miCreated, 2);
    // The workset's container is left as it was.
    EXPECT_EQ(w->GetDataContainer()->GetDatasets(), (std::vector<int>{1}));

    // One class only: refused.
    NCIntVector one{1, 1, 1, 0, 0, 0};
    // Class 0 means no class, so this vector holds class 1 alone although two different numbers
    // occur in it.
    w->SetClasses(&one);
    EXPECT_FALSE(w->GetPipe(&pData, 0, ModelTypeE::PLS_DA, false, false, false));
    EXPECT_NE(sink.Get().mFatal.back().find("requires at least two classes"), std::string::npos);
}

// The class columns are read through a container of the build's own: a
// workset that shares the data container, for another model, still finds
// only its own datasets there and builds.
TEST_F(WorksetPipe, ADiscriminantBuildLeavesASharedContainerToItsOtherWorksets)
{
    NCIntVector classes{0, 1, 2, 2, 1, 2};
    w->SetClasses(&classes);
    w->SetModelNumber(3);
    w->SetBlock(4, BlockE::X);
    // The copy holds the same container object and not a duplicate. Anything a build added to that
    // container would therefore be seen by both worksets.
    const auto pOther = WorksetSpec::Create(*w);
    pOther->SetModelNumber(4);
    ASSERT_EQ(pOther->GetDataContainer(), w->GetDataContainer());
    std::shared_ptr<PSData> pData;
    ASSERT_TRUE(w->GetPipe(&pData, 0, ModelTypeE::PLS_DA, false, false, false));
    // If the class dataset of model 3 had been put into the shared container, the build for model
    // 4 would be refused for containing a dataset of another model.
    EXPECT_EQ(pOther->GetDataContainer()->GetDatasets(), (std::vector<int>{1}));
    EXPECT_EQ(pOther->GetDataContainer()->SizeVariables(), 4);
    // Compared with the later count rather than with zero, so that only messages of the second
    // build matter.
    const size_t nFatal = sink.Get().mFatal.size();
    EXPECT_TRUE(pOther->GetPipe(&pData, 0, ModelTypeE::PLS_DA, false, false, false));
    EXPECT_EQ(sink.Get().mFatal.size(), nFatal);
    ASSERT_TRUE(pData && pData->GetYBlock());
    EXPECT_EQ(Names(pData->GetYBlock()), (std::vector<std::string>{"$M4.DA1", "$M4.DA2"}));
}

// Another model number drops the columns made for the former model from the
// workset's container. A container the workset shares with another workset
// is left as it is: the workset is given a container of its own without them.
TEST_F(WorksetPipe, AnotherModelNumberLeavesASharedContainerAsItIs)
{
    NCDataMatrix<float> d(6, 1, 1.0f);
    const unsigned int v = data.project->AddVar("$M3.DA1");
    // SetSource marks the dataset as made for model 3 alone. That mark, and not the name, is what
    // the change of model number has to go by, so a dataset added without it would be kept.
    data.project->AddDataSet("$M3PLS_DA", 2, d, data.obs, {v})->SetSource(NCDataContainerBase::ePLSDA, 3);
    const auto both = std::make_shared<FullCompoundDataset>(data.project, std::vector<int>{1, 2}, std::set<int>{});
    ASSERT_EQ(both->SizeVariables(), 5);
    auto w2 = WorksetSpec::Create(both, &options);
    w2->MakeDefaultWorkset(true);
    const auto pOther = WorksetSpec::Create(*w2);
    ASSERT_EQ(pOther->GetDataContainer(), both);

    w2->SetModelNumber(4);
    EXPECT_EQ(w2->GetModelNumber(), 4);
    // The workset swaps in a container of its own instead of removing the columns in place,
    // because pOther still reads from the shared one.
    EXPECT_NE(w2->GetDataContainer(), both);
    EXPECT_EQ(w2->GetDataContainer()->GetDatasets(), (std::vector<int>{1}));
    EXPECT_EQ(w2->GetDataContainer()->SizeVariables(), 4);
    // The shared container and the other workset keep the columns.
    EXPECT_EQ(both->GetDatasets(), (std::vector<int>{1, 2}));
    EXPECT_EQ(both->SizeVariables(), 5);
    // Asks for the values too: the list of variables could be right while the stored matrix had
    // already lost its column.
    EXPECT_EQ(both->GetData(false, nullptr).SizeColumns(), 5);
    EXPECT_EQ(pOther->GetDataContainer(), both);
    EXPECT_EQ(pOther->GetDataContainer()->GetVarIDs()[5], v);
}

// A container of datasets made for one model alone loses their columns as
// well, and keeps its observations with their values and the workset's
// observation list; the container, which another workset shares, stays.
TEST_F(WorksetPipe, AnotherModelNumberDropsTheColumnsOfAContainerOfModelDatasetsAlone)
{
    const NCDataMatrix<float> d = Rows({{1, 0}, {0, 1}, {1, 0}, {1, 0}, {0, 1}, {0, 1}});
    const unsigned int a = data.project->AddVar("$M3.DA1"), b = data.project->AddVar("$M3.DA2");
    data.project->AddDataSet("$M3PLS_DA", 2, d, data.obs, {a, b})->SetSource(NCDataContainerBase::ePLSDA, 3);
    const auto only = std::make_shared<FullCompoundDataset>(data.project, std::vector<int>{2}, std::set<int>{});
    // Reading the values first makes the container hold them, so the change is tested on a
    // container with data in place and not only on a list of datasets.
    ASSERT_EQ(only->GetData(false, nullptr).SizeColumns(), 2); // the values are kept before the change
    auto w2 = WorksetSpec::Create(only, &options);
    w2->MakeDefaultWorkset(true);
    // A list with gaps, so that a reset to all six observations would be noticed.
    const NCIntVector some{1, 3, 4, 6};
    w2->SetObservations(&some);
    const auto pOther = WorksetSpec::Create(*w2);
    ASSERT_EQ(pOther->GetDataContainer(), only);

    w2->SetModelNumber(4);
    const auto pOwn = w2->GetDataContainer();
    ASSERT_TRUE(pOwn);
    EXPECT_NE(pOwn.get(), only.get());
    EXPECT_TRUE(pOwn->GetID() != only->GetID());
    // No dataset is left that the observations could come from, so they have to be carried over
    // explicitly. Otherwise the container would be empty and the row numbers in the workset's list
    // would point at nothing.
    EXPECT_TRUE(pOwn->GetDatasets().empty());
    EXPECT_EQ(pOwn->SizeVariables(), 0);
    EXPECT_EQ(pOwn->GetDataType() & NCDataContainerBase::eForOneModelOnly, 0);
    ASSERT_EQ(pOwn->SizeObservations(), 6);
    for (int r = 1; r <= 6; ++r)
        EXPECT_EQ(pOwn->GetObservationInfo(r)->GetUniqueID(), only->GetObservationInfo(r)->GetUniqueID()) << r;
    const NCDataMatrix<float> values = pOwn->GetData(false, nullptr);
    // Six rows by zero columns is a valid matrix here; code that takes zero columns to mean no
    // observations would go wrong.
    EXPECT_EQ(values.SizeRows(), 6);
    EXPECT_EQ(values.SizeColumns(), 0);
    EXPECT_EQ(std::vector<int>(w2->GetObservations().begin(), w2->GetObservations().end()),
              (std::vector<int>{1, 3, 4, 6}));
    // The shared container keeps its member, its columns and its values.
    EXPECT_EQ(only->GetDatasets(), (std::vector<int>{2}));
    EXPECT_EQ(only->SizeVariables(), 2);
    const NCDataMatrix<float> kept = only->GetData(false, nullptr);
    ASSERT_EQ(kept.SizeColumns(), 2);
    EXPECT_EQ(PipeTest::Column(kept, 2), (std::vector<float>{0, 1, 0, 0, 1, 1}));
    EXPECT_EQ(pOther->GetDataContainer().get(), only.get());
    // The same number again leaves the workset's own container.
    w2->SetModelNumber(4);
    // Setting a number the workset already has must not create yet another container, since
    // holders of the current one would be cut off from the workset.
    EXPECT_EQ(w2->GetDataContainer().get(), pOwn.get());
}

// Classes none of which is both non-zero and at a row of the block's
// observations give no class column: no dataset is made, nothing is saved
// and no identifier is returned.
TEST_F(WorksetPipe, NoClassOfTheObservationsMakesNoDiscriminantDataset)
{
    w->SetModelNumber(3);
    BlockSpec& y = w->GetYBlock();
    const NCIntVector some{1, 2, 3};
    y.SetObservations(&some);
    // The first vector has no class but 0, the second has classes only at rows 4 to 6 while the
    // block uses 1 to 3, and the third is shorter than the list and also all 0.
    const std::vector<NCIntVector> cases{NCIntVector{0, 0, 0, 0, 0, 0}, NCIntVector{0, 0, 0, 1, 2, 1},
                                         NCIntVector{0, 0}};
    for (const NCIntVector& classes : cases) {
        SCOPED_TRACE(classes.Size());
        EXPECT_EQ(y.CreatePLSDADataset(&classes, nullptr).Size(), 0);
    }
    EXPECT_EQ(data.project->miCreated, 0);
    // A project save would be a side effect visible outside the workset, so it is counted apart
    // from the creation of datasets.
    EXPECT_EQ(data.project->miProjectSaves, 0);
    EXPECT_EQ(data.project->GetDataSet(2), nullptr);
    EXPECT_EQ(w->GetDataContainer()->GetDatasets(), (std::vector<int>{1}));
    // Two classes among the observations make the dataset.
    const NCIntVector two{1, 2, 0, 1, 2, 1};
    // Rows 1 and 2 hold classes 1 and 2 and row 3 holds none, which gives the two columns. The
    // classes at rows 4 to 6 do not matter for this.
    EXPECT_EQ(y.CreatePLSDADataset(&two, nullptr).Size(), 2);
    EXPECT_EQ(data.project->miCreated, 1);
}

TEST_F(WorksetPipe, DiscriminantDatasetNamesAndValues)
{
    NCIntVector classes{0, 1, 2, 2, 1, 0};
    w->SetClasses(&classes);
    w->SetModelNumber(3);
    BlockSpec& y = w->GetYBlock();
    const NCIntVector all{1, 2, 3, 4, 5, 6};
    // The dataset is created directly here and not by a workset build, so the test has to supply
    // the observation list that a build would have set.
    y.SetObservations(&all);
    const std::vector<std::string> names{"A", "B"};
    const NCUIntVector ids = y.CreatePLSDADataset(&classes, &names);
    ASSERT_EQ(ids.Size(), 2);
    // Names are matched to classes by position: the first belongs to class 1, the second to class
    // 2. A given name appears in brackets, while a class without one is shown by its bare number.
    EXPECT_EQ(vars->GetVariableInfo(ids[1])->GetUserID(1), "$M3.DA(A)");
    EXPECT_EQ(vars->GetVariableInfo(ids[2])->GetUserID(1), "$M3.DA(B)");
    EXPECT_EQ(vars->GetVariableInfo(ids[1])->GetVariableType(), VariableInfo::PLSDA_CLASS_VARIABLE);
    const auto pDS = data.project->GetDataSet(2);
    ASSERT_TRUE(pDS);
    EXPECT_EQ(pDS->GetName(), "$M3PLS_DA");
    EXPECT_TRUE(pDS->GetDataType() & NCDataContainerBase::ePLSDA);
    const NCDataMatrix<float> v = pDS->GetData(false, nullptr);
    // Class 1 sits at rows 2 and 5. The class 0 rows 1 and 6 get 0 in both columns here and are
    // not missing, so leaving them out of a model is left to the observation list.
    EXPECT_EQ(PipeTest::Column(v, 1), (std::vector<float>{0, 1, 0, 0, 1, 0}));
    EXPECT_EQ(PipeTest::Column(v, 2), (std::vector<float>{0, 0, 1, 1, 0, 0}));
    // Only the name of class 1 given, a shorter class vector.
    const std::vector<std::string> first{"A"};
    NCIntVector shorter{0, 1, 2};
    const NCUIntVector ids2 = y.CreatePLSDADataset(&shorter, &first);
    EXPECT_EQ(vars->GetVariableInfo(ids2[2])->GetUserID(1), "$M3.DA2");
    // The second call made dataset 3 beside dataset 2 and did not overwrite it.
    const NCDataMatrix<float> v2 = data.project->GetDataSet(3)->GetData(false, nullptr);
    // The class vector ends at row 3. Rows beyond it have an unknown class and are missing, which
    // differs from the 0 of a row known to belong to another class.
    EXPECT_EQ(PipeTest::Column(v2, 2), (std::vector<float>{0, 0, 1, -99, -99, -99}));
}

// The class-membership dataset is made for the block's observations; a block
// that was given no observation list is a caller error and makes nothing.
TEST_F(WorksetPipe, ADiscriminantDatasetNeedsTheBlocksObservationList)
{
    NCIntVector classes{0, 1, 2, 2, 1, 0};
    w->SetClasses(&classes);
    w->SetModelNumber(3);
    BlockSpec& y = w->GetYBlock();
    y.SetObservations(nullptr);
    const int nBefore = data.project->GetNumDataSets();
    EXPECT_THROW(y.CreatePLSDADataset(&classes, nullptr), PreconditionViolation);
    // The check has to come before anything is created, or the exception would leave a dataset
    // behind in the project.
    EXPECT_EQ(data.project->GetNumDataSets(), nBefore);
}

TEST(BlockScaling, LaggedTermsTakeTheWeightOfTheirVariableUnlessFarApart)
{
    wstest::DataProject data({"A"}, wstest::Matrix(3, 1));
    NCWSOptions options;
    auto w = WorksetSpec::Create(data.container, &options);
    w->MakeDefaultWorkset(true);
    const auto* vars = VarsOf(data.project);
    const int lag = w->AddTerm(M(vars, {data.ids[0]}, {1}), BlockE::X);
    ASSERT_EQ(lag, 2);
    const ScaleStruct lagged(ScaleE::Lagged, CenterTypeE::Centered, 1.0f, BlockScaleTypeE::None, 0, -99.0f);
    w->GetXBlock().SetScale(lag, &lagged);
    // The column terms come from the model terms of the workset, so that the scale builder can
    // match the second column to its variable A by identifier.
    const ColumnTerm a = *w->GetModelTerm(1)->GetColumnTerm(1, vars);
    const ColumnTerm aL1 = *w->GetModelTerm(2)->GetColumnTerm(1, vars);
    NCProgress progress("", 0, -1, false, false, false, "");
    // With a step of 4 the lagged column has a weight of 1 / 4 = 0.25 of its own but takes the 0.2
    // of A. With a step of 1 / 3e6 its own weight is 3e6, some 15 million times that of A, and it
    // keeps its own; the weight of A would have shrunk it to almost nothing.
    const struct
    {
        float step;
        float weight;
    } cases[] = {{4, 0.2f}, {1 / 3e6f, 3e6f}};
    for (const auto& c : cases) {
        // A: 0, 5, 10 (weight 0.2); A.L1: 0, step, 2 step (own weight 1 / step).
        BlockData d = PipeTest::Block({{0, 0}, {5, c.step}, {10, 2 * c.step}}, {a, aL1});
        const auto pSegment = w->GetXBlock().BuildScaleSegment(&d, &progress);
        ASSERT_EQ(pSegment->Size(), 2);
        EXPECT_NEAR(pSegment->GetEntry(1)->mfWeight, 0.2f, 1e-6f);
        EXPECT_NEAR(pSegment->GetEntry(2)->mfWeight / c.weight, 1.0f, 1e-5f);
        // The lagged column is 0, step and 2 * step with mean step, so its last cell is step *
        // weight: 0.8 in the first case and 1 in the second.
        EXPECT_NEAR(d.mMatrix[3][2], c.step * c.weight, 1e-5f);
    }
}

namespace
{
// Progress handles that record the values they are given.
struct RecordingProgress : PipeTest::CountingProgress
{
    // Static because the code under test obtains its handles through the factory and keeps them to
    // itself; the test can only read what was recorded at class level. Several handles therefore
    // write into one list.
    static inline std::vector<float> gValues;
    static inline int gnHidden = 0;
    bool SetValue(float f) override
    {
        gValues.push_back(f);
        return true;
    }
    void Hide() override { ++gnHidden; }
};

class RecordingProgressGuard
{
public:
    // SetFactory returns the factory it replaces, which is kept for the destructor. The counters
    // are static and survive from one test to the next, so they are reset here, and the cancel
    // point is set so high that no build in these tests reaches it.
    RecordingProgressGuard()
        : mPrevious(NCProgressFactory::SetFactory([](const std::string&, float, float, bool, bool, bool,
                                                     const std::string&) -> NCProgressFactory::ProgressPtr {
              return std::make_unique<RecordingProgress>();
          }))
    {
        RecordingProgress::gValues.clear();
        RecordingProgress::gnHidden = 0;
        PipeTest::CountingProgress::gnSpins = 0;
        PipeTest::CountingProgress::gnCancelAt = 1 << 30;
    }
    ~RecordingProgressGuard() { NCProgressFactory::SetFactory(mPrevious); }
    // A copy would put the previous factory back a second time, possibly over a factory installed
    // later.
    RecordingProgressGuard(const RecordingProgressGuard&) = delete;
    RecordingProgressGuard& operator=(const RecordingProgressGuard&) = delete;

private:
    NCProgressFactory::FactoryFunction mPrevious;
};
} // namespace

TEST(BlockPipeBuild, ProgressValuesAndRefusedTransformWarnings)
{
    wstest::DataProject data({"A", "B"}, Rows({{1, -4}, {2, 3}, {3, 8}, {5, 1}}));
    NCWSOptions options;
    auto w = WorksetSpec::Create(data.container, &options);
    w->MakeDefaultWorkset(true);
    RecordingProgressGuard progress;
    ASSERT_TRUE(w->GetXBlock().GetPipe(nullptr, nullptr, false, false, nullptr, nullptr, 0, false, nullptr));
    EXPECT_EQ(RecordingProgress::gValues, (std::vector<float>{1, 2, 3}));

    // A log of B meets a negative value: the warning is asked, No stops silently.
    TransformStruct log;
    log.meType = TransformE::Log;
    log.mfConstants[1] = 1.0f;
    log.mfConstants[2] = 0.0f;
    w->SetTransform(2, &log);
    UserCommSwitcher<PipeTest::ScriptedUserComm> sink;
    RecordingProgress::gValues.clear();
    std::unique_ptr<BlockData> pData;
    // The fourth argument makes the build ask before a transform turns values into missing ones.
    // No answer is scripted, which counts as a no, so the build returns without a pipe and without
    // an error message.
    EXPECT_FALSE(w->GetXBlock().GetPipe(&pData, nullptr, true, true, nullptr, nullptr, 0, false, nullptr));
    EXPECT_FALSE(pData);
    ASSERT_EQ(sink.Get().mQuestions.size(), 1u);
    EXPECT_NE(sink.Get().mQuestions[0].find("If you continue, these values will be set to missing."),
              std::string::npos);
    EXPECT_TRUE(sink.Get().mFatal.empty());
    // The progress window has to be taken away once, so that it does not cover the question.
    EXPECT_EQ(RecordingProgress::gnHidden, 1);
    // Yes: the pipe holds the transform, the value is missing.
    sink.Get().mAnswers = {UserComm::No, UserComm::Yes};
    // Scaling is off in this call, so the single segment counted below is the transform. The cell
    // at row 1, column 2 was -4, has no logarithm and becomes missing.
    const auto pPipe = w->GetXBlock().GetPipe(&pData, nullptr, false, true, nullptr, nullptr, 0, false, nullptr);
    ASSERT_TRUE(pPipe && pData);
    EXPECT_EQ(pData->mMatrix[1][2], -99.0f);
    EXPECT_EQ(pPipe->SizeSegments(), 1);
}

TEST_F(WorksetPipe, DatasetsOfAnotherModelAreRefusedForTheWholeWorkset)
{
    NCDataMatrix<float> d(6, 1, 1.0f);
    const unsigned int v = data.project->AddVar("$M3.Distance(S)");
    data.project->AddDataSet("$M3DynamicLags", 2, d, data.obs, {v})->SetSource(NCDataContainerBase::eDynamicLag, 3);
    auto both = std::make_shared<FullCompoundDataset>(data.project, std::vector<int>{1, 2}, std::set<int>{});
    auto w2 = WorksetSpec::Create(both, &options);
    w2->MakeDefaultWorkset(true);
    // The same workset is refused for class 0, the whole workset, and accepted for class 1: the
    // check for foreign datasets depends on the class argument.
    EXPECT_FALSE(w2->DoSanityCheck(0, false, false, false, false));
    EXPECT_EQ(sink.Get().mFatal.back(), "The model contains a dataset that is for another model.");
    EXPECT_TRUE(w2->DoSanityCheck(1, false, false, false, false));
}

TEST_F(WorksetPipe, ATermWithoutVarianceInItsClassTakesTheWholeWorksetWeight)
{
    // B is constant in class 1 (rows 1-3) and varies over the workset.
    const NCDataMatrix<float> m =
        Rows({{1, 5, 2, 10}, {2, 5, 7, 12}, {3, 5, 1, 11}, {5, 1, 4, 15}, {4, 6, 6, 13}, {6, 2, 9, 18}});
    wstest::DataProject d2({"A", "B", "C", "D"}, m);
    auto w2 = Other(d2);
    NCIntVector classes{1, 1, 1, 2, 2, 2};
    w2->SetClasses(&classes);
    const auto* vars2 = VarsOf(d2.project);
    std::unique_ptr<ColumnTerm> b = w2->GetModelTerm(2)->GetColumnTerm(1, vars2);
    float weight = 0, offset = 0;
    // Fetched before the build as the value to compare with. Over all six rows B has mean 4 and
    // squared deviations summing to 20, so its deviation is sqrt(20 / 5) = 2 and the weight 0.5;
    // within class 1 it is constant and has no usable weight.
    w2->GetTermWeightAndOffset(b.get(), nullptr, &weight, &offset, nullptr);
    ASSERT_NE(weight, -99.0f);

    CheckMisValContext context;
    std::shared_ptr<PSData> pData;
    ASSERT_TRUE(
        w2->GetPipeAndCheckMisVal(&pData, &context, 1, ModelTypeE::PLS_Class, true, true, false, false, nullptr));
    // Set even though the workset itself is untouched, since the changes were made to the copy
    // used for the class. The flag alone does not tell a caller which of the two was altered.
    EXPECT_TRUE(context.mbChanged);
    // The workset keeps its own scaling; the class copy froze B's weight.
    EXPECT_EQ(w2->GetScale(2)->meBaseScale, ScaleE::UnitVariance);
    EXPECT_EQ(pData->GetXBlock()->mColumnTerms.Size(), 3);
    ASSERT_FALSE(sink.Get().mInformed.empty());
    EXPECT_NE(sink.Get().mInformed.back().find("The following terms have no variance in class"), std::string::npos);

    // Applying the changes takes the copy over.
    ASSERT_TRUE(
        w2->GetPipeAndCheckMisVal(&pData, &context, 1, ModelTypeE::PLS_Class, true, true, true, false, nullptr));
    const ScaleStruct* s = w2->GetScale(2);
    ASSERT_TRUE(s);
    // A frozen scale stores its weight in the modifier, so the 0.5 of the whole workset now
    // applies whatever rows a later build uses.
    EXPECT_EQ(s->meBaseScale, ScaleE::Frozen);
    EXPECT_FLOAT_EQ(s->mfModifier, weight);
}
} // namespace kr_test_WorksetPipeTest
