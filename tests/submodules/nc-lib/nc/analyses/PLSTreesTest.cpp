// PLS trees: the cut weights and F probabilities against numpy's and
// scipy.stats.f's evaluation on a PLS of R's gasoline octane numbers, the
// cut searches' edge cases, and trees grown, re-depthed and drawn in a
// project holding that PLS model.
#include <cmath>
#include <fstream>
#include <numeric>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "nc/mat/statistics.h"
#include "nc/model/ModelInfo.h"
#include "nc/model/ModelUtilities.h"
#include "nc/results/ColumnIDs.h"
#include "nc/results/GetProjectData.h"
#include "nc/results/ProjectData.h"
#include "nc/analyses/PLSTrees.h"
#include "nc/util/ncprogr.h"
#include "utl/UserComm.h"

#include "submodules/nc-lib/nc/project/LinnerudProject.h"
#include "submodules/nc-lib/nc/mat/ClusterTestUtil.h"

namespace kr_test_PLSTreesTest
{

using namespace ProjectTest;

namespace
{
using Rows = std::vector<std::vector<double>>;

std::map<std::string, Rows> ReadCluster(const std::string& strFile)
{
    return ClusterTest::Read(strFile);
}

NCDataMatrix<float> RowMatrix(const std::vector<double>& v)
{
    NCDataMatrix<float> m(1, static_cast<int>(v.size()), 0.0f);
    for (int i = 1; i <= m.SizeColumns(); ++i)
        m(1, i, static_cast<float>(v[static_cast<std::size_t>(i - 1)]));
    return m;
}

// The gasoline NIR spectra (401 variables) and octane numbers of 60
// samples, with a PLS model of octane on the spectra (model 1).
struct GasolineProject
{
    static constexpr int kN = 60;

    // Over a new source in memory, or over the one given.
    explicit GasolineProject(std::shared_ptr<MemoryStreamSource> pSource = nullptr)
    {
        auto spectra = ReadCluster("gasoline.txt")["X"];
        auto octane = ReadCluster("cutweights.txt")["octane"][0];
        const int K = static_cast<int>(spectra[0].size());
        RegisterBuiltInModelClasses({ModelTypeE::PLS});
        if (pSource) {
            mpSource = std::move(pSource);
            mpProject = NCProject::Create(FullProjectServices());
            EXPECT_TRUE(mpProject->Init(mpSource, true, {}));
        } else {
            mpProject = NewMemoryProject(mpSource);
        }
        std::vector<std::string> names;
        for (int c = 1; c <= K; ++c)
            names.push_back("nir" + std::to_string(c));
        names.push_back("octane");
        NCIntegralVector<unsigned int, 0u> ids = AddQuantitativeVariables(*mpProject, names);
        ObservationInfoVector rows =
            AddObservations(*mpProject, kN, [](int r) { return std::vector<std::string>{'g' + std::to_string(r)}; });
        NCDataMatrix<float> values(kN, K + 1);
        for (int r = 1; r <= kN; ++r) {
            for (int c = 1; c <= K; ++c)
                values(r, c, static_cast<float>(spectra[static_cast<std::size_t>(r - 1)][c - 1]));
            values(r, K + 1, static_cast<float>(octane[static_cast<std::size_t>(r - 1)]));
        }
        mpDataSet =
            NCDataSet::Create(mpProject->GetSelf(), "gasoline", 1, &values, std::move(rows), &ids, {1}, {1}, nullptr);
        mpProject->SaveDataSet(mpDataSet);
        auto pContainer = std::make_shared<FullCompoundDataset>(mpProject, std::vector<int>{1}, std::set<int>{});
        auto pWorkset = WorksetSpec::Create(pContainer, &mpProject->GetProjectOptions());
        pWorkset->MakeDefaultWorkset(true);
        pWorkset->SetBlock(K + 1, BlockE::Y);
        pWorkset->SetModelNumber(1);
        std::shared_ptr<PSData> pData;
        const auto pPipe = pWorkset->GetPipe(&pData, 0, ModelTypeE::PLS, true, true, false);
        EXPECT_NE(pPipe, nullptr);
        EXPECT_TRUE(mpProject->SaveWorkSet(pWorkset, pPipe, pData.get(), 0, nullptr, nullptr,
                                           static_cast<unsigned int>(ModelTypeE::PLS), false, 0));
        auto pModel = std::dynamic_pointer_cast<OnionModel>(mpProject->GetModel(1));
        EXPECT_NE(pModel, nullptr);
        EXPECT_TRUE(pModel->NextComponent(nullptr, true, true));
        EXPECT_TRUE(pModel->NextComponent(nullptr, true, true));
        mpProject->ComponentsChanged(1);
    }

    std::vector<int> Models() const
    {
        std::vector<int> v;
        for (const auto& p : mpProject->GetAllModelInfos())
            v.push_back(p->miModelNumber);
        std::sort(v.begin(), v.end());
        return v;
    }
    int Parent(int m) const { return mpProject->GetModelInfo(m)->mPLSTreeProperties.miParentModel; }
    int Depth(int m) const { return mpProject->GetModelInfo(m)->mPLSTreeProperties.GetDepth(); }
    std::vector<int> ChildrenOf(int m) const
    {
        std::vector<int> v;
        for (int n : Models())
            if (n != m && Parent(n) == m)
                v.push_back(n);
        return v;
    }
    // Unique identifiers of a model's observations.
    std::set<unsigned int> ObsIds(int m) const
    {
        std::set<unsigned int> s;
        const auto pModel = mpProject->GetModel(m);
        const auto& obs = pModel->GetObservationInfoVector();
        for (int k = 1; k <= obs.Size(); ++k)
            s.insert(obs[k]->GetUniqueID());
        return s;
    }

    std::shared_ptr<MemoryStreamSource> mpSource;
    std::shared_ptr<NCProject> mpProject;
    std::shared_ptr<NCDataSet> mpDataSet;
};

struct TreeDeleter
{
    void operator()(DendroGram::DendroGramNode* p) const
    {
        if (p)
            p->Destroy();
    }
};
} // namespace

TEST(PLSTreesCut, WeightsAndFProbabilitiesLikeNumpyAndScipy)
{
    auto ref = ReadCluster("cutweights.txt");
    const auto T = RowMatrix(ref["T"][0]);
    const auto Y = RowMatrix(ref["Y"][0]);
    GasolineProject g;
    PLSTrees trees(*g.mpProject, nullptr);
    const NCDataVector<float> w = trees.GetAllCutWeights(Y, T, 2);
    const auto& expected = ref["weights"][0];
    ASSERT_EQ(w.Size(), static_cast<int>(expected.size()));
    for (int c = 1; c <= w.Size(); ++c) {
        const double e = expected[static_cast<std::size_t>(c - 1)];
        if (e == -99.0)
            EXPECT_EQ(w[c], -99.0f) << c;
        else
            EXPECT_NEAR(w[c], e, 1e-4 * std::fabs(e)) << c;
    }
    // The F probabilities of both groups of every cut.
    const int N = T.SizeColumns();
    const double VY = static_cast<double>(PLSTrees::GetVariance(Y, 1, N, 2));
    for (int c = 3; c < N; ++c) {
        const double yL = static_cast<double>(PLSTrees::GetVariance(Y, 1, c - 1, 2));
        const double yR = static_cast<double>(PLSTrees::GetVariance(Y, c, N, 2));
        EXPECT_NEAR(Sta::PFTest(VY, N, yL, c - 1), ref["pL"][0][static_cast<std::size_t>(c - 1)], 1e-5) << c;
        EXPECT_NEAR(Sta::PFTest(VY, N, yR, N - c + 1), ref["pR"][0][static_cast<std::size_t>(c - 1)], 1e-5) << c;
    }
    // The polynomial search finds a cut with both groups of at least 5 and
    // whose weight lies within the smallest few.
    const int c = trees.FindOptimalCutByPolynom(Y, T);
    EXPECT_GE(c, 6);
    EXPECT_LE(c, N - 4);
    std::vector<double> sorted;
    for (double e : expected)
        if (e != -99.0)
            sorted.push_back(e);
    std::sort(sorted.begin(), sorted.end());
    EXPECT_LE(expected[static_cast<std::size_t>(c - 1)], sorted[std::min<std::size_t>(5, sorted.size() - 1)]);
}

TEST(PLSTreesCut, MeansVariancesAndWeightExamples)
{
    GasolineProject g;
    PLSTrees trees(*g.mpProject, nullptr);
    const auto one = RowMatrix({1, 2, -99, 4});
    int n = 0;
    EXPECT_DOUBLE_EQ(static_cast<double>(PLSTrees::GetMean(one, 1, 4, n)), 7.0 / 3);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(PLSTrees::GetVariance(one, 2, 2, 2), 0.0L);
    EXPECT_EQ(PLSTrees::GetVariance(one, 3, 3, 2), -99.0L);
    EXPECT_EQ(PLSTrees::GetMean(one, 3, 2, n), -99.0L);
    // Balance term of nL = 2 of N = 10 with identical within-group variances.
    std::vector<double> v(10);
    std::iota(v.begin(), v.end(), 1.0);
    const auto T = RowMatrix(v);
    const auto Y = RowMatrix(v);
    const double VT = static_cast<double>(PLSTrees::GetVariance(T, 1, 10, 2));
    const double within = 0.7 * (0.3 * (0.5 + 8 * 9 / 12.0) / VT + 0.7 * (0.5 + 8 * 9 / 12.0) / VT);
    EXPECT_NEAR(trees.CalculateCutVeight(3, Y, T, VT, VT, 2), 0.3f * 0.36f + within, 1e-6);
    EXPECT_EQ(trees.CalculateCutVeight(2, Y, T, VT, VT, 2), -99.0);
    // A cut through a group of missing values has no weight.
    auto Ym = Y;
    Ym(1, 1, -99.0f);
    Ym(1, 2, -99.0f);
    EXPECT_EQ(trees.CalculateCutVeight(3, Ym, T, VT, VT, 2), -99.0);

    // All weights with m = 5 and N = 20: positions 5 .. 16.
    std::vector<double> v20(20);
    std::iota(v20.begin(), v20.end(), 0.0);
    for (auto& x : v20)
        x = std::sin(x);
    const NCDataVector<float> w = trees.GetAllCutWeights(RowMatrix(v20), RowMatrix(v20), 2);
    for (int c = 1; c <= 20; ++c)
        EXPECT_EQ(w[c] != -99.0f, c >= 5 && c <= 16) << c;
}

TEST(PLSTreesCut, SearchEdgeCases)
{
    GasolineProject g;
    PLSTrees trees(*g.mpProject, nullptr);
    auto series = [](int N, double split) {
        std::vector<double> v(static_cast<std::size_t>(N));
        for (int i = 0; i < N; ++i)
            v[static_cast<std::size_t>(i)] = (i < split ? 10.0 : 0.0) + 0.01 * i;
        return RowMatrix(v);
    };
    EXPECT_EQ(trees.FindOptimalCut(series(5, 2), series(5, 2)), -1);
    const int c6 = trees.FindOptimalCut(series(6, 3), series(6, 3));
    EXPECT_GE(c6, 3);
    EXPECT_LE(c6, 5);
    // A probe without a weight (its left group holds no response) never
    // wins: the cut goes to a probe with a real weight.
    auto holes = series(6, 3);
    holes(1, 1, -99.0f);
    holes(1, 2, -99.0f);
    const int cHoles = trees.FindOptimalCut(holes, series(6, 3));
    EXPECT_EQ(trees.CalculateCutVeight(3, holes, series(6, 3), 1.0, 1.0, 2), -99.0);
    EXPECT_TRUE(cHoles == 4 || cHoles == 5) << cHoles;
    auto text = [&](const NCDataMatrix<float>& Y) {
        try {
            trees.FindOptimalCutByPolynom(Y, Y);
        } catch (const Exception& e) {
            return e.GetInvariantText();
        }
        return std::string();
    };
    EXPECT_EQ(text(series(11, 5)), "The model contains too few observations.");
    // Exhaustive (P = 35) and sampled (P = 36) searches find a clear step.
    EXPECT_EQ(trees.FindOptimalCutByPolynom(series(44, 22), series(44, 22)), 23);
    // A sharp step can fall between the sampled windows; an even ramp has
    // its smooth minimum in the middle, inside a window.
    EXPECT_EQ(text(series(45, 22)), "There was no significant minimum where the model could be split.");
    std::vector<double> ramp(48);
    std::iota(ramp.begin(), ramp.end(), 0.0);
    EXPECT_EQ(trees.FindOptimalCutByPolynom(RowMatrix(ramp), RowMatrix(ramp)), 25);
    // A minimum at the edge of the exhaustive scan is rejected.
    EXPECT_EQ(text(series(30, 4)), "There was no significant minimum where the model could be split.");
    // Every sampled cut stays where both groups keep m observations.
    for (int N : {45, 60, 90, 200}) {
        for (double split : {3.0, N / 2.0, N - 3.0}) {
            try {
                const int c = trees.FindOptimalCutByPolynom(series(N, split), series(N, split));
                EXPECT_GE(c, 6) << N;
                EXPECT_LE(c, N - 4) << N;
            } catch (const Exception&) {
            }
        }
    }
}

TEST(PLSTreesBuild, DepthTwoTreeRegrowsAndPrunes)
{
    GasolineProject g;
    PLSTreeProperties settings;
    settings.SetDepth(2);
    PLSTrees trees(*g.mpProject, &settings);
    ASSERT_TRUE(trees.CreateTreeFromModel(1, false));
    const auto root = g.ObsIds(1);
    // Leaves of the tree partition the root's observations; at most 4.
    std::vector<int> leaves;
    for (int m : g.Models()) {
        if (m != 1 && g.ChildrenOf(m).empty())
            leaves.push_back(m);
        if (m != 1) {
            EXPECT_GT(g.Parent(m), 0);
            EXPECT_EQ(g.ChildrenOf(m).size() % 2, 0u) << "split in two or not at all";
        }
    }
    EXPECT_EQ(g.ChildrenOf(1).size(), 2u);
    EXPECT_LE(leaves.size(), 4u);
    std::set<unsigned int> covered;
    std::size_t total = 0;
    for (int l : leaves) {
        const auto ids = g.ObsIds(l);
        total += ids.size();
        covered.insert(ids.begin(), ids.end());
    }
    EXPECT_EQ(covered, root);
    EXPECT_EQ(total, root.size());
    for (int c : g.ChildrenOf(1))
        EXPECT_EQ(g.Depth(c), 1);
    EXPECT_NE(g.mpProject->GetModelInfo(1)->mPLSTreeProperties.mfSplitValue, -99.0f);

    // The dendrogram: heights are the models' shares of the root's observations.
    std::unique_ptr<DendroGram::DendroGramNode, TreeDeleter> tree(trees.GetDendroGram(1));
    ASSERT_FALSE(tree->IsLeaf());
    EXPECT_FLOAT_EQ(tree->GetHeight(), 1.0f);
    EXPECT_EQ(tree->GetTag(), 1u);
    std::list<int> positions;
    tree->GetLeafs(positions);
    std::vector<int> sortedPositions(positions.begin(), positions.end());
    std::sort(sortedPositions.begin(), sortedPositions.end());
    std::vector<int> all(GasolineProject::kN);
    std::iota(all.begin(), all.end(), 1);
    EXPECT_EQ(sortedPositions, all);
    // Every inner node stands at its model's share of the root's
    // observations, every leaf holds its model's observations.
    std::vector<const DendroGram::DendroGramNode*> stack{tree.get()};
    while (!stack.empty()) {
        const auto* p = stack.back();
        stack.pop_back();
        const auto ids = g.ObsIds(static_cast<int>(p->GetTag()));
        if (p->IsLeaf()) {
            EXPECT_EQ(p->GetIndices().size(), ids.size());
            continue;
        }
        EXPECT_FLOAT_EQ(p->GetHeight(), static_cast<float>(ids.size()) / GasolineProject::kN);
        stack.push_back(p->GetLeft());
        stack.push_back(p->GetRight());
    }

    // Depth 1 deletes the grandchildren; depth 3 grows the leaves again.
    const auto before = g.Models();
    trees.GetProperties().SetDepth(1);
    trees.UpdateDept(1);
    for (int c : g.ChildrenOf(1)) {
        EXPECT_TRUE(g.ChildrenOf(c).empty());
        EXPECT_EQ(g.Depth(c), 0);
    }
    EXPECT_EQ(g.Models().size(), 3u);
    trees.GetProperties().SetDepth(3);
    EXPECT_TRUE(trees.UpdateDept(1));
    EXPECT_GT(g.Models().size(), 3u);
    EXPECT_EQ(g.Depth(1), 3);
    (void)before;
}

// The list table of a grown tree: one column per model of the subtree in
// ascending model number (not in the order of the walk down the tree), the
// column's position as its cut, the parent of each model (none for the
// root), the model's own observations, split values and Y statistics.
TEST(PLSTreesBuild, ListTableOfAGrownTreeByModelNumber)
{
    GasolineProject g;
    PLSTreeProperties settings;
    settings.SetDepth(2);
    ASSERT_TRUE(PLSTrees(*g.mpProject, &settings).CreateTreeFromModel(1, false));
    const std::vector<int> models = g.Models();
    ASSERT_GT(models.size(), 3u);
    const GetProjectData get(*g.mpProject);
    const auto pProject = g.mpProject->GetSelf();
    // The subtree of m: m and every model whose parent chain reaches m.
    const auto subtree = [&](int m) {
        std::vector<int> v;
        for (const int n : models) {
            int p = n;
            while (p > 0 && p != m)
                p = g.Parent(p);
            if (p == m)
                v.push_back(n);
        }
        return v;
    };
    const std::vector<int> children = g.ChildrenOf(1);
    ASSERT_EQ(children.size(), 2u);
    for (const int iRoot : {1, children[0], children[1]}) {
        SCOPED_TRACE(iRoot);
        const std::vector<int> expected = subtree(iRoot);
        const auto t = get.GetPLSTreeList(iRoot);
        ASSERT_EQ(t->mData.SizeRows(), 8);
        ASSERT_EQ(t->mData.SizeColumns(), static_cast<int>(expected.size()));
        ASSERT_EQ(t->mColumnIDs.Size(), static_cast<int>(expected.size()));
        EXPECT_EQ(t->mColumnIDs.GetSource(), ColumnIDs::ModelStr);
        EXPECT_EQ(t->mColumnIDs.GetModel(), iRoot);
        EXPECT_EQ(t->mColumnIDs.GetHeader(), "Model");
        EXPECT_EQ(*t->mRowIDs.GetNames(1), (std::vector<std::string>{"Cut", "Parent model", "Observations", "T Split",
                                                                     "Y Min", "Y Max", "Y Average", "Y Std"}));
        for (int j = 1; j <= t->mData.SizeColumns(); ++j) {
            const int m = expected[static_cast<std::size_t>(j - 1)];
            const auto pInfo = g.mpProject->GetModelInfo(m);
            const PLSTreeProperties& tree = pInfo->mPLSTreeProperties;
            EXPECT_EQ(t->mColumnIDs.GetName(j, 1), 'M' + std::to_string(m));
            EXPECT_EQ(t->mData[1][j], static_cast<float>(j));
            EXPECT_EQ(t->mData[2][j], m == 1 ? -99.0f : static_cast<float>(g.Parent(m))) << m;
            EXPECT_EQ(t->mData[3][j], static_cast<float>(g.ObsIds(m).size())) << m;
            EXPECT_EQ(t->mData[4][j], tree.mfSplitValue) << m;
            EXPECT_EQ(t->mData[5][j], tree.mfYMin) << m;
            EXPECT_EQ(t->mData[6][j], tree.mfYMax) << m;
            EXPECT_EQ(t->mData[7][j], pInfo->GetYAverage(pProject)) << m;
            EXPECT_EQ(t->mData[8][j], pInfo->GetYResStdDev(pInfo->SizePredictiveComponents(), pProject)) << m;
        }
        EXPECT_EQ(*get.GetPLSTreeListColumnIDs(iRoot).GetNames(1), *t->mColumnIDs.GetNames(1));
    }
    // A model without models below it is a table of one column.
    const int iLeaf = models.back();
    ASSERT_TRUE(g.ChildrenOf(iLeaf).empty());
    const auto leaf = get.GetPLSTreeList(iLeaf);
    ASSERT_EQ(leaf->mData.SizeColumns(), 1);
    EXPECT_EQ(leaf->mData[1][1], 1.0f);
    EXPECT_EQ(leaf->mColumnIDs.GetName(1, 1), 'M' + std::to_string(iLeaf));
    // The root's Y average is that of its own octane numbers.
    const auto octane = ReadCluster("cutweights.txt")["octane"][0];
    const double mean = std::accumulate(octane.begin(), octane.end(), 0.0) / static_cast<double>(octane.size());
    EXPECT_NEAR(get.GetPLSTreeList(1)->mData[7][1], mean, 1e-5 * mean);
}

TEST(PLSTreesBuild, TooFewObservationsReachTheCaller)
{
    GasolineProject g;
    PLSTreeProperties settings;
    settings.miMinNumObservations = 30; // P = 60 - 60 + 1 = 1
    PLSTrees trees(*g.mpProject, &settings);
    try {
        trees.CreateTreeFromModel(1, false);
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.GetInvariantText(), "The model contains too few observations.");
    }
    EXPECT_FALSE(trees.CreateTreeFromModel(1, true));
    EXPECT_EQ(g.Models().size(), 1u);
}

namespace
{
// A progress that reports a stop at one given cancel check, and notes the
// checks made before the last step of the tree while the project held the
// root and one child: the step before the second child, which follows the
// check after the first child (the fits step the progress too).
struct StopAt : NCProgressImpl
{
    static inline int siCalls = 0;
    static inline int siStopAt = -1;
    static inline const NCProject* spProject = nullptr;
    static inline int siCallsBeforeSecondChild = -1;
    bool IsBreakPressed() override { return ++siCalls == siStopAt; }
    void SetText(const std::string&) override {}
    void SetRange(float, float) override {}
    bool SetValue(float) override { return true; }
    bool NextSpin() override
    {
        if (spProject && spProject->GetNumModels() == 2)
            siCallsBeforeSecondChild = siCalls;
        return true;
    }
    void SpinDone() override {}
    void Hide() override {}
    void Show() override {}
    bool PushSubRange(float, float, const std::string&) override { return true; }
    bool PopSubRange() override { return true; }
    static NCProgressFactory::ProgressPtr Make(const std::string&, float, float, bool, bool, bool, const std::string&)
    {
        return std::make_unique<StopAt>();
    }
};
} // namespace

TEST(PLSTreesBuild, StopAfterTheFirstChildKeepsIt)
{
    const auto previous = NCProgressFactory::SetFactory(StopAt::Make);
    // A first run finds the cancel check that follows the first child.
    {
        GasolineProject g;
        PLSTreeProperties settings;
        settings.SetDepth(1);
        StopAt::siCalls = 0;
        StopAt::siStopAt = -1;
        StopAt::spProject = g.mpProject.get();
        PLSTrees trees(*g.mpProject, &settings);
        ASSERT_TRUE(trees.CreateTreeFromModel(1, false));
        StopAt::spProject = nullptr;
        ASSERT_EQ(g.Models(), (std::vector<int>{1, 2, 3}));
        ASSERT_GT(StopAt::siCallsBeforeSecondChild, 1);
    }
    GasolineProject g;
    PLSTreeProperties settings;
    settings.SetDepth(1);
    StopAt::siStopAt = StopAt::siCallsBeforeSecondChild;
    StopAt::siCalls = 0;
    PLSTrees trees(*g.mpProject, &settings);
    EXPECT_TRUE(trees.CreateTreeFromModel(1, false));
    ASSERT_EQ(StopAt::siCalls, StopAt::siStopAt) << "no check after the stop";
    // The first child stays, fitted and linked to its parent, which keeps
    // no split value with one child.
    ASSERT_EQ(g.Models(), (std::vector<int>{1, 2}));
    EXPECT_EQ(g.Parent(2), 1);
    EXPECT_EQ(g.Depth(2), 0);
    EXPECT_TRUE(g.mpProject->IsModelFitted(2));
    EXPECT_EQ(g.mpProject->GetModelInfo(1)->mPLSTreeProperties.mfSplitValue, -99.0f);
    NCProgressFactory::SetFactory(previous);
}

namespace
{
// Refuses the output stream of one name from its k-th opening on (k 0:
// never); logs every name it is asked to open.
class RefusingSource : public MemoryStreamSource
{
public:
    using MemoryStreamSource::MemoryStreamSource;
    std::unique_ptr<std::ostream> GetOStream(const std::string& strName) override
    {
        mOpened.push_back(strName);
        if (strName == mstrRefused && miFrom > 0 && ++miSeen >= miFrom)
            return nullptr;
        return MemoryStreamSource::GetOStream(strName);
    }
    std::string mstrRefused;
    int miFrom = 0;
    int miSeen = 0;
    std::vector<std::string> mOpened;
};

std::string ModelStream(int iModel)
{
    return NCProject::StaticGetStreamName(9, static_cast<unsigned int>(iModel));
}

std::string DescriptorStream(int iModel)
{
    return NCProject::StaticGetStreamName(5, static_cast<unsigned int>(iModel));
}

std::string WorksetStream(int iModel)
{
    return NCProject::StaticGetStreamName(6, static_cast<unsigned int>(iModel));
}

// A tree of depth 1 grown from model 1 while the source refuses every
// opening of one stream.
struct RefusingTree
{
    explicit RefusingTree(const std::string& strRefused) : g(mpSource)
    {
        mpSource->mstrRefused = strRefused;
        mpSource->miFrom = 1;
        PLSTreeProperties settings;
        settings.SetDepth(1);
        EXPECT_NO_THROW(mbGrown = PLSTrees(*g.mpProject, &settings).CreateTreeFromModel(1, false));
    }
    std::shared_ptr<RefusingSource> mpSource = std::make_shared<RefusingSource>("/a/b/Tree.kdp");
    GasolineProject g;
    bool mbGrown = false;
};
} // namespace

// A child whose workset the project refuses to save is not made: as the
// first child the model stays unsplit, as the second the first child goes
// again, so that no tree names a child that does not exist.
TEST(PLSTreesBuild, AChildWhoseWorksetIsNotSavedIsNoChild)
{
    UserCommSwitcher<MuteUserComm> mute;
    for (const int iRefused : {2, 3}) {
        SCOPED_TRACE(iRefused);
        RefusingTree tree(WorksetStream(iRefused));
        EXPECT_FALSE(tree.mbGrown);
        EXPECT_EQ(tree.g.Models(), (std::vector<int>{1}));
        EXPECT_FALSE(tree.mpSource->StreamExists(WorksetStream(2)));
        EXPECT_FALSE(tree.mpSource->StreamExists(DescriptorStream(2)));
        EXPECT_EQ(tree.g.mpProject->GetModelInfo(1)->mPLSTreeProperties.mfSplitValue, -99.0f);
    }
}

// A child whose fit fails (its fitted model cannot be stored) stays in the
// tree, unfitted, with the models made before it: the first child alone,
// or both children when the second one fails; the failure is no failure of
// the whole tree, which gained models.
TEST(PLSTreesBuild, AChildWhoseFitFailsStaysWithTheModelsMadeBefore)
{
    UserCommSwitcher<MuteUserComm> mute;
    for (const int iFailing : {2, 3}) {
        SCOPED_TRACE(iFailing);
        RefusingTree tree(ModelStream(iFailing));
        EXPECT_TRUE(tree.mbGrown);
        const GasolineProject& g = tree.g;
        std::vector<int> expected{1};
        for (int m = 2; m <= iFailing; ++m)
            expected.push_back(m);
        ASSERT_EQ(g.Models(), expected);
        for (int m = 2; m <= iFailing; ++m) {
            EXPECT_EQ(g.Parent(m), 1) << m;
            EXPECT_EQ(g.mpProject->IsModelFitted(m), m != iFailing) << m;
        }
        EXPECT_EQ(g.mpProject->GetModelInfo(1)->mPLSTreeProperties.mfSplitValue, -99.0f);
    }
}

// A child whose descriptor cannot take its tree settings is no child of the
// tree: it goes again, and the failure reaches the caller (nothing grew).
TEST(PLSTreesBuild, AChildThatCannotBeLinkedToItsParentGoes)
{
    // A first run finds the opening of the child's descriptor that links it:
    // the last one before its fitted model is stored.
    int iLinking = 0;
    {
        auto pSource = std::make_shared<RefusingSource>("/a/b/Tree.kdp");
        GasolineProject g(pSource);
        pSource->mOpened.clear();
        PLSTreeProperties settings;
        settings.SetDepth(1);
        ASSERT_TRUE(PLSTrees(*g.mpProject, &settings).CreateTreeFromModel(1, false));
        for (const std::string& strName : pSource->mOpened) {
            if (strName == ModelStream(2))
                break;
            if (strName == DescriptorStream(2))
                ++iLinking;
        }
        ASSERT_GT(iLinking, 1); // the workset's save writes it first
    }
    UserCommSwitcher<MuteUserComm> mute;
    auto pSource = std::make_shared<RefusingSource>("/a/b/Tree.kdp");
    GasolineProject g(pSource);
    pSource->mstrRefused = DescriptorStream(2);
    pSource->miFrom = iLinking;
    PLSTreeProperties settings;
    settings.SetDepth(1);
    PLSTrees trees(*g.mpProject, &settings);
    try {
        trees.CreateTreeFromModel(1, false);
        ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.GetInvariantText(), "The description of model 2 could not be saved.");
    }
    EXPECT_EQ(g.Models(), (std::vector<int>{1}));
}
} // namespace kr_test_PLSTreesTest
