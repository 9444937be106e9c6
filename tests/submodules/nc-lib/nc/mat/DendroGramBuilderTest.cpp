// Hierarchical clustering against scipy.cluster.hierarchy (single and Ward
// linkage on iris, wine and gasoline NIR), the pair distances against
// sklearn's nan_euclidean_distances, thread counts, the disk road, the cache
// and the refused data.
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ChildProcess.h"
#include "ClusterTestUtil.h"
#include "nc/mat/kernels/ExactSum.h"
#include "nc/mat/cluster/DendroGramBuilder.h"
#include "nc/mat/cluster/DendroGramMegaDistances.h"
#include "nc/mat/ThreadingControl.h"
#include "nc/util/NCError.h"
#include "nc/util/ncprogr.h"
#include "submodules/nc-lib/nc/spectral/QuietProgress.h"
#include "utl/Exception.h"
#include "utl/Locales.h"
#include "utl/UserComm.h"

namespace kr_test_DendroGramBuilderTest
{

using namespace DendroGram;
using ClusterTest::Rows;
using NCMultiThreading::ThreadingControl;

namespace
{
using ClusterTest::Tree;

// Restores the processor count of the threading switch.
struct ProcessorCount
{
    int miSaved = ThreadingControl::GetNumberOfProcessors();
    ~ProcessorCount() { ThreadingControl::SetNumberOfProcessors(miSaved); }
};

// A calculator that counts its Init calls and forwards to single linkage.
class CountingCalculator : public ClusterDistanceCalculator
{
public:
    void Init(const NCDataMatrix<float>& rData, NCProgress* p) override
    {
        ++miInits;
        mInner.Init(rData, p);
    }
    float FindNearestAndMerge(int& a, int& b) override { return mInner.FindNearestAndMerge(a, b); }
    std::string GetId() override { return mInner.GetId(); }
    int miInits = 0;
    SingleLinkageDistanceCalculator mInner;
};

std::string ErrorText(const std::function<void()>& f)
{
    try {
        f();
    } catch (const Exception& e) {
        return e.GetInvariantText();
    }
    return {};
}

// Heights, and partitions at every reference cut, against scipy's linkage.
// fHeight maps a scipy height to the library's.
void ExpectLikeScipy(const DendroGramNode& rRoot, std::map<std::string, Rows>& ref, const std::string& key,
                     double (*fHeight)(double), const std::string& what)
{
    const int N = static_cast<int>(ref["X"].size());
    std::vector<double> expected;
    for (const auto& row : ref[key])
        expected.push_back(fHeight(row[2]));
    std::sort(expected.begin(), expected.end());
    const auto ours = ClusterTest::InnerHeights(rRoot);
    ASSERT_EQ(ours.size(), expected.size()) << what;
    for (std::size_t k = 0; k < ours.size(); ++k)
        EXPECT_NEAR(ours[k], expected[k], 2e-5 * std::max(1.0, expected[k])) << what << " join " << k;
    const auto cuts = ClusterTest::Flat(ref[key + "_cuts"]);
    const auto& labels = ref[key + "_labels"];
    ASSERT_EQ(cuts.size(), labels.size());
    for (std::size_t c = 0; c < cuts.size(); ++c)
        EXPECT_TRUE(ClusterTest::SamePartition(ClusterTest::CutLabels(rRoot, N, fHeight(cuts[c])), labels[c]))
            << what << " cut at " << cuts[c];
}

double Same(double h)
{
    return h;
}
double HalfSquare(double h)
{
    return h * h / 2;
}
double OverSqrt2(double h)
{
    return h / std::sqrt(2.0);
}

std::vector<std::string> DataSets()
{
    return {"iris.txt", "wine.txt", "gasoline.txt"};
}
} // namespace

TEST(DendroGramDistances, PairValuesAndRowDivision)
{
    const auto X = ClusterTest::ToMatrix({{0, 0, 1}, {3, 4, 1}, {-99, 1, 1}});
    std::vector<DistanceAndIndex> d;
    InitDistances(X, nullptr, d, SingleLinkageSum, SqrtFunc);
    ASSERT_EQ(d.size(), 3u);
    // Descending; the pair with a missing value is scaled by 3/2.
    EXPECT_FLOAT_EQ(d[0].mfDistance, 5.0f);
    EXPECT_FLOAT_EQ(d[1].mfDistance, std::sqrt((9.0f + 0.0f) * 1.5f));
    EXPECT_FLOAT_EQ(d[2].mfDistance, std::sqrt(1.0f * 1.5f));
    EXPECT_EQ(d[2].miFirst, 1);
    EXPECT_EQ(d[2].miSecond, 3);

    std::vector<DistanceAndIndex> two;
    InitDistances(ClusterTest::ToMatrix({{1, 1}, {1, 3}}), nullptr, two, WardSumFunc, NullFunc);
    ASSERT_EQ(two.size(), 1u);
    EXPECT_FLOAT_EQ(two[0].mfDistance, 2.0f);
    std::vector<DistanceAndIndex> none{DistanceAndIndex{}};
    InitDistances(ClusterTest::ToMatrix({{1, 1}}), nullptr, none, WardSumFunc, NullFunc);
    EXPECT_TRUE(none.empty());

    // Every processor count covers each pair exactly once.
    for (int N : {2, 3, 10, 1000}) {
        for (int P : {1, 2, 3, 8, 64}) {
            const auto ranges = DivideRows(N, P);
            EXPECT_LE(static_cast<int>(ranges.size()), P);
            int iNext = 1;
            for (auto [a, b] : ranges) {
                EXPECT_EQ(a, iNext);
                EXPECT_GE(b, a);
                iNext = b + 1;
            }
            EXPECT_EQ(iNext, N);
        }
    }
    // More rows than 65535 are refused before anything is allocated.
    NCDataMatrix<float> big(65536, 1, 0.0f);
    std::vector<DistanceAndIndex> v;
    EXPECT_NE(ErrorText([&] { InitDistances(big, nullptr, v, SingleLinkageSum, SqrtFunc); }).find("(N=65536)"),
              std::string::npos);
}

// Pair values on the plain chain and on the widest instruction path, on 1, 2
// and 8 threads, compared bit for bit: rows with missing values (one wholly
// missing), repeated rows and values (ties, zero terms), no columns (NaN, as
// the chain gives it), column counts below, at and past a vector of eight,
// and terms whose magnitudes span too many binary orders for a double sum,
// NaN and infinity (those pairs go back to the chain).
TEST(DendroGramDistances, PairValuesOfEveryRoadAndThreadCountHaveTheChainsBits)
{
    ProcessorCount restore;
    struct Road
    {
        TermFunction fTerm;
        FinishFunction fFinish;
    };
    const Road roads[] = {{SingleLinkageSum, SqrtFunc}, {WardSumFunc, NullFunc}, {WardSumFunc, SqrtFunc}};
    unsigned long long x = 7;
    auto next = [&x] {
        x = x * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(x >> 11) / 9007199254740992.0;
    };
    for (int iCols : {0, 1, 3, 8, 13, 50}) {
        const int N = 41;
        NCDataMatrix<float> X(N, iCols, 0.0f);
        for (int i = 1; i <= N; ++i) {
            for (int j = 1; j <= iCols; ++j) {
                const double u = next();
                float v = static_cast<float>(std::floor(8.0 * next()) / 4.0); // ties
                if (i % 3 == 0)
                    v = static_cast<float>(next());
                if (u < 0.1)
                    v = -99.0f;
                else if (i == 7 && j == 1)
                    v = 1e-20f; // a term far below the others
                else if (i == 11 && j == iCols)
                    v = 3e19f; // a term that overflows to infinity
                else if (i == 13 && j == 1)
                    v = std::numeric_limits<float>::quiet_NaN();
                else if (i == 17)
                    v = 1e7f * static_cast<float>(next()); // a wide spread against the other rows
                X(i, j, v);
            }
        }
        for (int j = 1; j <= iCols; ++j) {
            X(5, j, -99.0f);    // a row without values
            X(20, j, X[19][j]); // a repeated row
        }
        if (iCols >= 3) {
            // Terms 1, 2^-24 and 2^-60 (halved for Ward): their sum is exact
            // in long double and above the half-way point of the float grid
            // past 1; in double it rounds to that point, and then to 1.
            const float row[] = {1.0f, std::ldexp(1.0f, -12), std::ldexp(1.0f, -30)};
            for (int j = 1; j <= iCols; ++j) {
                X(23, j, j <= 3 ? row[j - 1] : 0.5f);
                X(24, j, j <= 3 ? 0.0f : 0.5f);
            }
        }
        for (const Road& road : roads) {
            ASSERT_TRUE(NCExactSum::ForcePath(NCExactSum::Path::Baseline));
            ThreadingControl::SetNumberOfProcessors(1);
            std::vector<float> chain;
            InitPairValues(X, nullptr, chain, road.fTerm, road.fFinish);
            NCExactSum::ResetPath();
            for (int P : {1, 2, 8}) {
                ThreadingControl::SetNumberOfProcessors(P);
                std::vector<float> fast;
                InitPairValues(X, nullptr, fast, road.fTerm, road.fFinish);
                ASSERT_EQ(fast.size(), chain.size());
                for (std::size_t t = 0; t < chain.size(); ++t)
                    ASSERT_EQ(std::bit_cast<std::uint32_t>(fast[t]), std::bit_cast<std::uint32_t>(chain[t]))
                        << "columns " << iCols << " threads " << P << " pair " << t << ": " << fast[t] << " against "
                        << chain[t];
                // The single pair value takes the same bits.
                EXPECT_EQ(std::bit_cast<std::uint32_t>(PairValue(X, 1, N, road.fTerm, road.fFinish)),
                          std::bit_cast<std::uint32_t>(chain[PairPosition(0, N - 1, N)]));
            }
        }
    }
}

TEST(DendroGramDistances, MissingValuesLikeNanEuclidean)
{
    auto ref = ClusterTest::Read("missing.txt");
    const auto X = ClusterTest::ToMatrix(ref["X"]);
    ASSERT_GT(X.GetNumMisVal(), 0);
    std::vector<DistanceAndIndex> d;
    InitDistances(X, nullptr, d, SingleLinkageSum, SqrtFunc);
    ASSERT_EQ(d.size(), 30u * 29 / 2);
    for (const auto& e : d) {
        const double expected = ref["D"][e.miFirst - 1][e.miSecond - 1];
        EXPECT_NEAR(e.mfDistance, expected, 1e-5 * expected) << e.miFirst << "," << e.miSecond;
    }
}

TEST(DendroGramBuilder, SingleLinkageLikeScipy)
{
    for (const auto& name : DataSets()) {
        auto ref = ClusterTest::Read(name);
        SingleLinkageDistanceCalculator calc;
        Tree root(GetDendroGram(ClusterTest::ToMatrix(ref["X"]), calc, nullptr, nullptr));
        ASSERT_TRUE(root);
        ExpectLikeScipy(*root, ref, "single", Same, name);
    }
}

TEST(DendroGramBuilder, WardLikeScipyInBothModes)
{
    for (const auto& name : DataSets()) {
        auto ref = ClusterTest::Read(name);
        const auto X = ClusterTest::ToMatrix(ref["X"]);
        WardDistanceCalculator ward0(0);
        Tree root0(GetDendroGram(X, ward0, nullptr, nullptr));
        ExpectLikeScipy(*root0, ref, "ward", HalfSquare, name + " mode 0");
        WardDistanceCalculator ward1(1);
        Tree root1(GetDendroGram(X, ward1, nullptr, nullptr));
        ExpectLikeScipy(*root1, ref, "ward", OverSqrt2, name + " mode 1");
    }
}

TEST(DendroGramBuilder, SmallExamples)
{
    SingleLinkageDistanceCalculator single;
    Tree root(GetDendroGram(ClusterTest::ToMatrix({{0, 0}, {0, 1}, {5, 0}}), single, nullptr, nullptr));
    ASSERT_FALSE(root->IsLeaf());
    EXPECT_FLOAT_EQ(root->GetHeight(), 5.0f);
    EXPECT_EQ(root->GetLeft()->GetIndices(), (std::vector<int>{3}));
    EXPECT_FLOAT_EQ(root->GetRight()->GetHeight(), 1.0f);
    EXPECT_EQ(root->GetRight()->GetLeft()->GetIndices(), (std::vector<int>{1}));
    EXPECT_EQ(root->GetRight()->GetRight()->GetIndices(), (std::vector<int>{2}));

    WardDistanceCalculator ward(0);
    Tree w(GetDendroGram(ClusterTest::ToMatrix({{0, 0}, {2, 0}, {10, 0}}), ward, nullptr, nullptr));
    EXPECT_EQ(ClusterTest::InnerHeights(*w), (std::vector<double>{2.0, 54.0}));
    EXPECT_TRUE(ward.mHeights.empty());
    WardDistanceCalculator ward1(1);
    Tree w1(GetDendroGram(ClusterTest::ToMatrix({{0, 0}, {2, 0}, {10, 0}}), ward1, nullptr, nullptr));
    const auto h1 = ClusterTest::InnerHeights(*w1);
    EXPECT_FLOAT_EQ(static_cast<float>(h1[0]), std::sqrt(2.0f));
    EXPECT_FLOAT_EQ(static_cast<float>(h1[1]), std::sqrt(54.0f));
    EXPECT_EQ(ward.GetId(), "WardDistanceCalculator0");
    EXPECT_EQ(ward1.GetId(), "WardDistanceCalculator1");

    SingleLinkageDistanceCalculator one;
    Tree lone(GetDendroGram(ClusterTest::ToMatrix({{1, 2}}), one, nullptr, nullptr));
    EXPECT_TRUE(lone->IsLeaf());
    EXPECT_EQ(lone->GetIndices(), (std::vector<int>{1}));
    ClusterTest::StringStreamSource cache;
    EXPECT_EQ(GetDendroGram(NCDataMatrix<float>(), one, nullptr, &cache), nullptr);
    EXPECT_TRUE(cache.GetFileNames()->empty());
}

TEST(DendroGramBuilder, WardCostsWithMissingValuesAreClampedOrRefused)
{
    WardDistanceCalculator ward(0);
    // Cluster {1, 2, 3} holds 0, 10 and a missing value, scaled up by 3/2;
    // joined with {4} (5) the union is scaled by 4/3 only: the increase
    // would be negative.
    ward.mData = ClusterTest::ToMatrix({{0}, {10}, {-99}, {5}});
    std::vector<int> a{1, 2, 3};
    std::vector<int> b{4};
    EXPECT_EQ(ward.GetErrorSS(a, b), 0.0f);
    ward.mData = ClusterTest::ToMatrix({{3e38f}, {-3e38f}});
    std::vector<int> c{1};
    std::vector<int> d{2};
    EXPECT_THROW(ward.GetErrorSS(c, d), NCError);
}

// The cost of a join with missing values: each column's sum of squares of a
// cluster and of the union counts the rows with a value and is scaled up to
// all rows of its set.
TEST(DendroGramBuilder, WardCostsScaleEachColumnToTheRowsOfItsSet)
{
    struct Case
    {
        Rows mRows;
        std::vector<int> mA, mB;
        double mdCost;
    };
    const std::vector<Case> cases = {
        // No missing value: nA nB / (nA + nB) times the squared distance of the means.
        {{{0}, {2}, {4}}, {1, 2}, {3}, 6.0},
        // Column 2: A holds one value (0), the union two, scaled by 3/2 (3).
        {{{0, -99}, {2, 1}, {4, 3}}, {1, 2}, {3}, 9.0},
        // A holds two of three (2, scaled to 3), the union three of four
        // (56/3, scaled to 224/9).
        {{{0}, {2}, {-99}, {6}}, {1, 2, 3}, {4}, 197.0 / 9.0},
    };
    for (const Case& c : cases) {
        WardDistanceCalculator ward(0);
        ward.mData = ClusterTest::ToMatrix(c.mRows);
        std::vector<int> a = c.mA, b = c.mB;
        EXPECT_FLOAT_EQ(ward.GetErrorSS(a, b), static_cast<float>(c.mdCost));
    }
    // Through the joins: rows 1 and 2 (pair value 4, scaled to both columns,
    // tied with rows 2 and 3, the lower first wins), then the recomputed cost 9.
    for (const int iMode : {0, 1}) {
        WardDistanceCalculator ward(iMode);
        Tree t(GetDendroGram(ClusterTest::ToMatrix({{0, -99}, {2, 1}, {4, 3}}), ward, nullptr, nullptr));
        const auto h = ClusterTest::InnerHeights(*t);
        ASSERT_EQ(h.size(), 2u);
        EXPECT_FLOAT_EQ(static_cast<float>(h[0]), iMode ? 2.0f : 4.0f);
        EXPECT_FLOAT_EQ(static_cast<float>(h[1]), iMode ? 3.0f : 9.0f);
        EXPECT_EQ(t->GetLeft()->GetIndices(), (std::vector<int>{3})) << iMode;
    }
}

TEST(DendroGramBuilder, ThreadCountsGiveTheSameTreeBitForBit)
{
    ProcessorCount restore;
    const int iAll = static_cast<int>(std::max(2u, std::thread::hardware_concurrency()));
    for (const auto& name : {std::string("wine.txt"), std::string("iris.txt")}) {
        auto ref = ClusterTest::Read(name);
        const auto X = ClusterTest::ToMatrix(ref["X"]);
        std::string single;
        std::string ward;
        for (int P : {1, 2, iAll}) {
            ThreadingControl::SetNumberOfProcessors(P);
            ThreadingControl::SetThreadingIsOn(true);
            SingleLinkageDistanceCalculator s;
            Tree ts(GetDendroGram(X, s, nullptr, nullptr));
            WardDistanceCalculator w(0);
            Tree tw(GetDendroGram(X, w, nullptr, nullptr));
            if (single.empty()) {
                single = ClusterTest::StreamBytes(*ts);
                ward = ClusterTest::StreamBytes(*tw);
            } else {
                EXPECT_EQ(ClusterTest::StreamBytes(*ts), single) << name << " threads " << P;
                EXPECT_EQ(ClusterTest::StreamBytes(*tw), ward) << name << " threads " << P;
            }
        }
    }
}

TEST(DendroGramBuilder, DiskRoadGivesTheMemoryRoadsTree)
{
    for (const auto& name : {std::string("iris.txt"), std::string("gasoline.txt")}) {
        auto ref = ClusterTest::Read(name);
        const auto X = ClusterTest::ToMatrix(ref["X"]);
        SingleLinkageDistanceCalculator memory;
        Tree tm(GetDendroGram(X, memory, nullptr, nullptr));
        SingleLinkageDistanceCalculator disk;
        disk.SetMemoryLimit(6000); // 500 records of 12 bytes
        Tree td(GetDendroGram(X, disk, nullptr, nullptr));
        EXPECT_TRUE(disk.UsesDisk());
        EXPECT_FALSE(memory.UsesDisk());
        EXPECT_EQ(ClusterTest::StreamBytes(*td), ClusterTest::StreamBytes(*tm)) << name;
    }
}

// The disk road tells the user (message 854226, caption "Cluster Analysis")
// and asks nothing while the disk holds 24 bytes a pair.
TEST(DendroGramBuilder, DiskRoadInformsTheUserAndAsksOnlyWhenTheDiskIsShort)
{
    struct Recorder : MuteUserComm
    {
        std::vector<std::string> mInformed;
        std::vector<unsigned> mFlags;
        int miAsked = 0;
        int AskUserYesNo(const UserCommMessage&, const UserCommMessage&, int iDefault) override
        {
            ++miAsked;
            return iDefault;
        }
        void InformUser(const UserCommMessage& m, const UserCommMessage& c, unsigned uFlags) override
        {
            mInformed.push_back(m.ToString(Locales::GetInvariantLocale()) + " | " +
                                c.ToString(Locales::GetInvariantLocale()));
            mFlags.push_back(uFlags);
        }
    } recorder;
    UserComm* pPrevious = UserComm::SetUserComm(&recorder);
    NCDataMatrix<float> X(40, 3);
    for (int r = 1; r <= 40; ++r)
        for (int c = 1; c <= 3; ++c)
            X(r, c, static_cast<float>((r * 7 + c * 13) % 17));
    SingleLinkageDistanceCalculator disk;
    disk.SetMemoryLimit(1200);
    Tree t(GetDendroGram(X, disk, nullptr, nullptr));
    UserComm::SetUserComm(pPrevious);
    EXPECT_TRUE(disk.UsesDisk());
    EXPECT_EQ(recorder.miAsked, 0);
    ASSERT_EQ(recorder.mInformed.size(), 1u);
    EXPECT_EQ(recorder.mFlags[0], 854226u);
    EXPECT_EQ(recorder.mInformed[0],
              "When doing cluster analysis, a total of N*(N-1)/2 initial distances are calculated. In this case, "
              "enough RAM to hold these distances could not be allocated (N=40). The disk ('" +
                  ClusterTempDirectory() +
                  "') will be used to temporarily store the calculated distances. The calculations may be "
                  "time-consuming but you can increase the speed by using a fast disk for the temporary storage. | "
                  "Cluster Analysis");
}

TEST(DendroGramBuilder, CachedTreeComesBackWithoutInit)
{
    auto ref = ClusterTest::Read("iris.txt");
    const auto X = ClusterTest::ToMatrix(ref["X"]);
    std::ifstream in(ClusterTest::DataPath("cachename.txt"));
    std::string strExpected;
    in >> strExpected;
    ClusterTest::StringStreamSource cache;
    CountingCalculator first;
    EXPECT_EQ(GetDendroGramCacheName(X, first), strExpected);
    Tree t1(GetDendroGram(X, first, nullptr, &cache));
    EXPECT_EQ(first.miInits, 1);
    EXPECT_TRUE(cache.StreamExists(strExpected));
    CountingCalculator second;
    Tree t2(GetDendroGram(X, second, nullptr, &cache));
    EXPECT_EQ(second.miInits, 0);
    EXPECT_TRUE(*t1 == *t2);
    EXPECT_EQ(ClusterTest::StreamBytes(*t1), ClusterTest::StreamBytes(*t2));

    // Another calculator or other data give another name.
    WardDistanceCalculator w0(0), w1(1);
    EXPECT_NE(GetDendroGramCacheName(X, w0), GetDendroGramCacheName(X, w1));
    auto X2 = X;
    X2(1, 1, 5.2f);
    EXPECT_NE(GetDendroGramCacheName(X2, first), strExpected);

    // A stored tree whose leaves are not 1..N once each is ignored.
    Tree bad(new DendroGramNode(1.0f, new DendroGramNode(1), new DendroGramNode(1)));
    cache.Put(strExpected, ClusterTest::StreamBytes(*bad));
    CountingCalculator third;
    Tree t3(GetDendroGram(X, third, nullptr, &cache));
    EXPECT_EQ(third.miInits, 1);
    EXPECT_TRUE(*t3 == *t1);
    cache.Put(strExpected, "garbage");
    CountingCalculator fourth;
    Tree t4(GetDendroGram(X, fourth, nullptr, &cache));
    EXPECT_EQ(fourth.miInits, 1);
}

// A cache that fails to give an output stream: the error reaches the caller
// and the finished tree is released (the sanitized build finds a leak).
TEST(DendroGramBuilder, FailingCacheWriteReleasesTheTree)
{
    struct FailingCache : ClusterTest::StringStreamSource
    {
        std::unique_ptr<std::ostream> GetOStream(const std::string&) override
        {
            throw NCError(ExceptionMessage("no room"), NCError::Level2);
        }
    } cache;
    SingleLinkageDistanceCalculator calc;
    EXPECT_EQ(ErrorText([&] {
                  GetDendroGram(ClusterTest::ToMatrix({{0, 0}, {0, 1}, {5, 0}}), calc, nullptr, &cache);
              }),
              "no room");
}

TEST(DendroGramBuilder, DataChecks)
{
    SingleLinkageDistanceCalculator calc;
    // Half of the values missing is accepted, more is refused.
    const auto half = ClusterTest::ToMatrix({{1, -99, 3, -99}, {1, 2, 3, 4}, {2, 2, 2, 2}});
    Tree t(GetDendroGram(half, calc, nullptr, nullptr));
    EXPECT_TRUE(t);
    const auto more = ClusterTest::ToMatrix({{1, -99, -99, -99}, {1, 2, 3, 4}, {2, 2, 2, 2}});
    EXPECT_EQ(ErrorText([&] { GetDendroGram(more, calc, nullptr, nullptr); }),
              "Cluster analysis cannot be performed on data that has rows with more than 50 % missing values.");
    // With 4 columns two rows must share 2 columns; these share one.
    const auto apart = ClusterTest::ToMatrix({{1, 2, -99, -99}, {1, -99, 3, 4}, {2, 2, 2, 2}});
    EXPECT_EQ(ErrorText([&] { GetDendroGram(apart, calc, nullptr, nullptr); }),
              "Cluster analysis cannot be performed on data where two rows have less than the square root of the "
              "number of columns common non-missing elements.");
}

TEST(DendroGramMegaDistances, TemporaryFilesArePrivateAndRemoved)
{
    std::string strPath;
    {
        MegaDistances::TempFile f;
        strPath = f.mPath;
        EXPECT_EQ(std::filesystem::path(strPath).filename().string().rfind("kal-", 0), 0u);
        EXPECT_EQ(std::filesystem::path(strPath).parent_path(), std::filesystem::path(ClusterTempDirectory()));
        struct stat st
        {};
        ASSERT_EQ(::stat(strPath.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        MegaDistances::TempFile g;
        EXPECT_NE(g.mPath, strPath);
    }
    EXPECT_FALSE(std::filesystem::exists(strPath));
}

TEST(DendroGramMegaDistances, RecordsComeBackSmallestFirst)
{
    // 1,000 distinct distances, then 300 records of one distance: more than
    // the buffer of 16 holds, so that range is loaded a buffer at a time.
    std::vector<DistanceAndIndex> buffer(16);
    MegaDistances list(buffer, nullptr, 1300);
    EXPECT_TRUE(buffer.empty());
    for (int i = 0; i < 1000; ++i)
        list.Add({static_cast<float>((i * 7919) % 1000) + 1.0f, i + 1, i + 2});
    for (int i = 0; i < 300; ++i)
        list.Add({0.5f, i + 1, 5000 + i});
    list.DoneAdding();
    EXPECT_EQ(list.size(), 1300u);
    for (int i = 0; i < 300; ++i) {
        EXPECT_EQ(list.back().mfDistance, 0.5f);
        list.pop_back();
    }
    float fLast = 0.0f;
    for (int i = 0; i < 1000; ++i) {
        const float f = list.back().mfDistance;
        EXPECT_GT(f, fLast);
        fLast = f;
        list.pop_back();
    }
    EXPECT_EQ(list.size(), 0u);
    EXPECT_THROW(list.back(), NCInternalError);
    EXPECT_THROW(list.pop_back(), NCInternalError);
}

namespace
{
// Adds the distances to a list over the buffer, splits, and hands back the
// distances in the order the list gives them out.
std::vector<float> AddAndTakeBack(std::vector<DistanceAndIndex>& rBuffer, std::initializer_list<float> distances)
{
    MegaDistances list(rBuffer, nullptr, distances.size());
    for (const float f : distances)
        list.Add({f, 1, 2});
    list.DoneAdding();
    std::vector<float> order;
    while (list.size() > 0) {
        order.push_back(list.back().mfDistance);
        list.pop_back();
    }
    return order;
}
} // namespace

TEST(DendroGramMegaDistances, DistinctDistancesInANarrowBandOfARangeComeBackInOrder)
{
    // A split range whose records all lie in a narrow band of it: the first
    // equal-width re-split puts them all into one part, yet they differ and
    // must still come back smallest first.
    std::vector<DistanceAndIndex> buffer(2);
    EXPECT_EQ(AddAndTakeBack(buffer, {0.0f, 2.0f, 0.961f, 0.963f, 0.962f}),
              (std::vector<float>{0.0f, 0.961f, 0.962f, 0.963f, 2.0f}));
}

// Writes are not checked: records that did not reach the disk leave the file
// shorter than its count, and reading it back for the split fails.
TEST(DendroGramMegaDistances, AWriteThatFailsSurfacesWhenTheFileIsReadBack)
{
    // In a child whose files cannot grow past 1 KiB.
    const int iAnswer = kr_test::RunInChild([] {
        const rlimit limit{1024, 1024};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0 || std::signal(SIGXFSZ, SIG_IGN) == SIG_ERR)
            return 3;
        std::vector<DistanceAndIndex> buffer(64);
        try {
            MegaDistances list(buffer, nullptr, 2000);
            for (int i = 0; i < 2000; ++i)
                list.Add({static_cast<float>(i), 1, i + 2});
            list.DoneAdding();
        } catch (const Exception& e) {
            return e.GetInvariantText() == "Error when reading from temporary file." ? 0 : 1;
        }
        return 2;
    });
    EXPECT_EQ(iAnswer, 0);
}

// An empty buffer holds one record at a time: the split and the loads still
// advance, and every record comes back smallest first.
TEST(DendroGramMegaDistances, AnEmptyBufferHandsBackEveryRecord)
{
    const int iAnswer = kr_test::RunInChild([] {
        ::alarm(10); // a split that never advances ends the child
        std::vector<DistanceAndIndex> empty;
        const std::vector<float> order = AddAndTakeBack(empty, {3.0f, 1.0f, 4.0f, 1.5f, 2.0f});
        return order == std::vector<float>{1.0f, 1.5f, 2.0f, 3.0f, 4.0f} ? 0 : 1;
    });
    EXPECT_EQ(iAnswer, 0);
}

namespace
{
struct ValueProgress : QuietProgress
{
    static inline std::vector<float> sValues;
    bool SetValue(float v) override
    {
        sValues.push_back(v);
        return true;
    }
};
} // namespace

// While adding, every 10000th record sets the count over the expected total,
// an expected total of 0 included.
TEST(DendroGramMegaDistances, AddingSetsTheCountOverTheTotal)
{
    const auto previous = NCProgressFactory::SetFactory(
        [](const std::string&, float, float, bool, bool, bool, const std::string&) -> NCProgressFactory::ProgressPtr {
            return std::make_unique<ValueProgress>();
        });
    const float inf = std::numeric_limits<float>::infinity();
    for (const auto& [total, expected] :
         {std::pair<std::uint64_t, std::vector<float>>{40000, {0.25f, 0.5f}}, {0, {inf, inf}}}) {
        SCOPED_TRACE(total);
        NCProgress progress("", 0.0f, 1.0f, false, false, false, "");
        std::vector<DistanceAndIndex> buffer(16);
        MegaDistances list(buffer, &progress, total);
        ValueProgress::sValues.clear();
        for (int i = 0; i < 29999; ++i)
            list.Add({1.0f, 1, 2});
        EXPECT_EQ(ValueProgress::sValues, expected);
    }
    NCProgressFactory::SetFactory(previous);
}

TEST(DendroGramMegaDistances, SplitSendsBoundaryRecordsUpAndDropsEmptyRanges)
{
    std::vector<DistanceAndIndex> buffer(4);
    MegaDistances::TempFile source;
    const std::vector<DistanceAndIndex> records{{1.0f, 1, 2}, {2.0f, 1, 3}, {3.0f, 1, 4}, {9.0f, 1, 5}, {2.0f, 2, 3}};
    source.Write(records.data(), records.size());
    source.miCount = records.size();
    source.mfUpper = 9.0f;
    std::vector<float> splits{9.0f, 2.0f, 5.0f, 20.0f};
    auto files = MegaDistances::SplitFile(source, splits, buffer, 0, nullptr);
    // Ranges [20, 9], [9, 5], [5, 2], [2, 0]: 9 lies on a boundary and goes
    // up into the first; the second stays empty and is dropped.
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files[0]->miCount, 1u); // 9
    EXPECT_EQ(files[1]->miCount, 3u); // 3 and both 2s
    EXPECT_EQ(files[2]->miCount, 1u); // 1
    EXPECT_FLOAT_EQ(files[1]->mfLower, 2.0f);
}
namespace
{
// A progress handle that records its texts and values, answers a stop
// request while its text is "Sorting" once asked to, and a pair term that
// notes the text shown while it computes.
struct StagedProgress : QuietProgress
{
    static inline std::mutex sMutex;
    static inline std::string sText;
    static inline std::vector<std::string> sCalls;
    static inline std::set<std::string> sTextsWhileComputing;
    static inline bool sbStopWhileSorting = false;
    static inline int siChecks = 0;

    bool IsBreakPressed() override
    {
        std::lock_guard lock(sMutex);
        ++siChecks;
        return sbStopWhileSorting && sText == "Sorting";
    }
    void SetText(const std::string& s) override
    {
        std::lock_guard lock(sMutex);
        sText = s;
        sCalls.push_back("text " + s);
    }
    void SetRange(float a, float b) override
    {
        sCalls.push_back("range " + std::to_string(static_cast<int>(a)) + " " + std::to_string(static_cast<int>(b)));
    }
    bool SetValue(float v) override
    {
        sCalls.push_back("value " + std::to_string(static_cast<int>(v)));
        return true;
    }

    static float Term(float a, float b)
    {
        {
            std::lock_guard lock(sMutex);
            sTextsWhileComputing.insert(sText);
        }
        return SingleLinkageSum(a, b);
    }
};
} // namespace

// The pairs are computed under "Calculating N distances" (value 1) and only
// then sorted under "Sorting" (value 2), on any number of workers; a stop
// asked for while sorting ends the call with "Cluster analysis aborted."
// before value 3.
TEST(DendroGramDistances, PairsAreComputedBeforeTheSortThatAStopEnds)
{
    const ProcessorCount saved;
    const auto previous = NCProgressFactory::SetFactory(
        [](const std::string&, float, float, bool, bool, bool, const std::string&) -> NCProgressFactory::ProgressPtr {
            return std::make_unique<StagedProgress>();
        });
    NCDataMatrix<float> X(40, 3);
    for (int r = 1; r <= 40; ++r)
        for (int c = 1; c <= 3; ++c)
            X(r, c, static_cast<float>((r * 7 + c * 13) % 17));
    for (const int P : {1, 4}) {
        SCOPED_TRACE(P);
        ThreadingControl::SetNumberOfProcessors(P);
        for (const bool bStop : {false, true}) {
            SCOPED_TRACE(bStop);
            StagedProgress::sCalls.clear();
            StagedProgress::sTextsWhileComputing.clear();
            StagedProgress::sText.clear();
            StagedProgress::siChecks = 0;
            StagedProgress::sbStopWhileSorting = bStop;
            NCProgress progress("", 0.0f, 1.0f, false, false, false, "");
            std::vector<DistanceAndIndex> d;
            std::vector<std::string> expected{
                "range 0 3",   "text Allocating memory", "text Calculating 780 distances", "value 1", "value 2",
                "text Sorting"};
            if (bStop) {
                try {
                    InitDistances(X, &progress, d, &StagedProgress::Term, SqrtFunc);
                    ADD_FAILURE() << "the stop was not honoured";
                } catch (const CancelException& e) {
                    EXPECT_EQ(e.GetInvariantText(), "Cluster analysis aborted.");
                }
            } else {
                InitDistances(X, &progress, d, &StagedProgress::Term, SqrtFunc);
                ASSERT_EQ(d.size(), 780u);
                expected.push_back("value 3");
            }
            EXPECT_EQ(StagedProgress::sCalls, expected);
            EXPECT_EQ(StagedProgress::sTextsWhileComputing, std::set<std::string>{"Calculating 780 distances"});
            EXPECT_GT(StagedProgress::siChecks, 0);
        }
    }
    NCProgressFactory::SetFactory(previous);
}

namespace
{
// Records the calls of the progress handle as StagedProgress does, with the
// sub-ranges, and, once "Merging clusters" is shown, asks to stop at the
// n-th stop test.
struct JoinProgress : StagedProgress
{
    static inline bool sbMerging = false;
    static inline int siStopAt = 0;

    bool IsBreakPressed() override { return sbMerging && ++siChecks >= siStopAt; }
    void SetText(const std::string& s) override
    {
        sbMerging = sbMerging || s == "Merging clusters";
        StagedProgress::SetText(s);
    }
    bool PushSubRange(float a, float b, const std::string& s) override
    {
        sCalls.push_back("push " + std::to_string(static_cast<int>(a)) + " " + std::to_string(static_cast<int>(b)) +
                         " '" + s + "'");
        return true;
    }
    bool PopSubRange() override
    {
        sCalls.push_back("pop");
        return true;
    }
};

// Counts the joins of an inner calculator.
class JoinCounter : public ClusterDistanceCalculator
{
public:
    explicit JoinCounter(ClusterDistanceCalculator& r) : mr(r) {}
    void Init(const NCDataMatrix<float>& rData, NCProgress* p) override { mr.Init(rData, p); }
    float FindNearestAndMerge(int& a, int& b) override
    {
        ++miJoins;
        return mr.FindNearestAndMerge(a, b);
    }
    std::string GetId() override { return mr.GetId(); }
    ClusterDistanceCalculator& mr;
    int miJoins = 0;
};
} // namespace

// The driver's progress: range 0 to 10 and 0 to 5 around the distances, then
// 5 to 10 with "Merging clusters" over 0 to N, the count of joins at every
// tenth; a stop asked for after the k-th join ends the call there with
// "Cluster analysis aborted." (the partial trees are released).
TEST(DendroGramBuilder, JoinProgressAndStopBetweenJoins)
{
    const auto previous = NCProgressFactory::SetFactory(
        [](const std::string&, float, float, bool, bool, bool, const std::string&) -> NCProgressFactory::ProgressPtr {
            return std::make_unique<JoinProgress>();
        });
    NCDataMatrix<float> X(25, 2);
    for (int r = 1; r <= 25; ++r)
        for (int c = 1; c <= 2; ++c)
            X(r, c, static_cast<float>((r * 7 + c * 13) % 17) + 0.1f * static_cast<float>(r));
    for (const int iWard : {0, 1}) {
        for (const int iStopAt : {1 << 30, 12}) {
            SCOPED_TRACE(std::to_string(iWard) + " stop at " + std::to_string(iStopAt));
            JoinProgress::sCalls.clear();
            JoinProgress::sbMerging = false;
            JoinProgress::siChecks = 0;
            JoinProgress::siStopAt = iStopAt;
            SingleLinkageDistanceCalculator single;
            WardDistanceCalculator ward(0);
            JoinCounter counter(iWard ? static_cast<ClusterDistanceCalculator&>(ward) : single);
            NCProgress progress("", 0.0f, 1.0f, false, false, false, "");
            const bool bStop = iStopAt == 12;
            if (bStop) {
                try {
                    Tree t(GetDendroGram(X, counter, &progress, nullptr));
                    ADD_FAILURE() << "the stop was not honoured";
                } catch (const CancelException& e) {
                    EXPECT_EQ(e.GetInvariantText(), "Cluster analysis aborted.");
                }
                EXPECT_EQ(counter.miJoins, 12);
            } else {
                Tree t(GetDendroGram(X, counter, &progress, nullptr));
                EXPECT_EQ(counter.miJoins, 24);
            }
            const auto& calls = JoinProgress::sCalls;
            ASSERT_GE(calls.size(), 2u);
            EXPECT_EQ(calls[0], "range 0 10");
            EXPECT_EQ(calls[1], "push 0 5 ''");
            const auto p = std::find(calls.begin(), calls.end(), "text Merging clusters");
            ASSERT_NE(p, calls.end());
            ASSERT_GE(p - calls.begin(), 4);
            EXPECT_EQ(std::vector<std::string>(p - 2, p), (std::vector<std::string>{"pop", "push 5 10 ''"}));
            std::vector<std::string> expected{"range 0 25", "value 10"};
            if (!bStop) {
                expected.push_back("value 20");
                expected.push_back("pop");
            }
            EXPECT_EQ(std::vector<std::string>(p + 1, calls.end()), expected);
        }
    }
    NCProgressFactory::SetFactory(previous);
}

} // namespace kr_test_DendroGramBuilderTest
