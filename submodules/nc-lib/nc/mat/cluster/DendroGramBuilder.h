// Agglomerative hierarchical clustering of the rows of a matrix into a
// DendroGramNode tree, with single linkage and Ward's method.
//
// 1. Cluster numbers are 0-based positions in the driver's list of current
//    trees; joining a < b replaces a by the new node and removes b, so every
//    number above b moves down one. Calculators renumber in the same way.
// 2. A finished tree can be cached in a stream source under
//    "Dendro_<N>_<K>_<md5 of the values and the calculator id>"; a cached
//    tree is used only when its leaves hold 1..N once each.
// 3. Failures: NCError for refused data, CancelException on a stop request;
//    partial trees are released on every path.
// The driver runs on the caller's thread; the distances use worker threads.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "nc/mat/DataMatrix.h"
#include "nc/mat/cluster/DendroGramDistances.h"
#include "nc/mat/cluster/DendroGramNode.h"

class NCProgress;
class DvStreamSource;

namespace NCBlockThreads
{
class HelperTeam;
} // namespace NCBlockThreads

namespace DendroGram
{
class MegaDistances;

class ClusterDistanceCalculator
{
public:
    virtual ~ClusterDistanceCalculator() = default;
    // Prepares one clustering of the rows of rData.
    virtual void Init(const NCDataMatrix<float>& rData, NCProgress* pProgress) = 0;
    // Performs the next join; sets the two 0-based cluster numbers and
    // returns the join height.
    virtual float FindNearestAndMerge(int& rFirst, int& rSecond) = 0;
    // Names the calculator and its settings (part of the cache key).
    virtual std::string GetId() = 0;
};

// The numbers of the current clusters of single linkage as the driver
// numbers them. The clusters stay in the order of their lowest rows (joining
// a < b puts the union, whose lowest row is a's, at a), so a cluster's
// number is the count of the current clusters' lowest rows below its own
// (kept in a Fenwick tree over the rows), and its lowest row is that of the
// root of its tree of rows (union-find): a logarithmic cost a join instead
// of a pass over every row.
class ClusterNumbers
{
public:
    void Init(int iRows);
    // The number of the cluster of row r (0-based).
    int Of(int r);
    // Joins the clusters of rows r and s, which differ.
    void Join(int r, int s);
    bool Same(int r, int s) { return Root(r) == Root(s); }

private:
    int Root(int r);
    std::vector<int> mParent;
    // Per root: the lowest row of its cluster.
    std::vector<int> mLowest;
    // The Fenwick tree (1-based) of the flags "row r is a cluster's lowest".
    std::vector<int> mCounts;
};

class SingleLinkageDistanceCalculator : public ClusterDistanceCalculator
{
public:
    SingleLinkageDistanceCalculator();
    ~SingleLinkageDistanceCalculator() override;

    void Init(const NCDataMatrix<float>& rData, NCProgress* pProgress) override;
    float FindNearestAndMerge(int& rFirst, int& rSecond) override;
    std::string GetId() override { return "SingleLinkageDistanceCalculator"; }

    // The most bytes the distances may take in memory (0: what the system
    // can give); beyond it they go to temporary files. A host or a test can
    // lower it to force the disk road.
    void SetMemoryLimit(std::uint64_t nBytes) { mnMemoryLimit = nBytes; }
    bool UsesDisk() const { return mpMegaDistances != nullptr; }

    // The joins still to come, the first one last.
    std::vector<DistanceAndIndex> mDistances;
    ClusterNumbers mClusters;
    MegaDistances* mpMegaDistances = nullptr;

private:
    // The N - 1 joins from a minimum spanning tree of the rows.
    void BuildSpanningTree(const NCDataMatrix<float>& rData, NCProgress* pProgress);
    void InitOnDisk(const NCDataMatrix<float>& rData, NCProgress* pProgress);
    std::uint64_t mnMemoryLimit = 0;
};

class WardDistanceCalculator : public ClusterDistanceCalculator
{
public:
    // The clusters: each a list of 1-based rows, ascending.
    class ClusterVector
    {
    public:
        ClusterVector() = default;
        ~ClusterVector() { Destroy(); }
        ClusterVector(const ClusterVector&) = delete;
        ClusterVector& operator=(const ClusterVector&) = delete;
        void Init(int n);
        std::vector<int>* Merge(int a, int b);
        void Destroy();
        std::vector<int>& operator[](std::size_t i) { return *mClusters[i]; }
        std::size_t size() const { return mClusters.size(); }

    private:
        std::vector<std::vector<int>*> mClusters;
    };

    // Per column of one cluster: what CalcColumnSS gives over its rows, and
    // the cluster's own error sum of squares as GetErrorSS adds it up.
    struct ColumnSums
    {
        std::vector<long double> mSum;
        std::vector<long double> mSumOfSquares;
        std::vector<int> mCount;
        long double mSize = 0.0L;
        long double mTotal = 0.0L;
    };

    // iMode 0: the join height is the increase of the error sum of squares;
    // 1: its square root.
    explicit WardDistanceCalculator(int iMode);
    ~WardDistanceCalculator() override;

    void Init(const NCDataMatrix<float>& rData, NCProgress* pProgress) override;
    float FindNearestAndMerge(int& rFirst, int& rSecond) override;
    std::string GetId() override;

    void CalcColumnSS(int iColumn, std::vector<int>& rRows, long double& rSum, long double& rSumOfSquares, int& rCount);
    // Increase of the error sum of squares when a and b are joined; at least
    // 0 (a negative value from missing-value scaling is clamped), NCError
    // when it is not finite.
    float GetErrorSS(std::vector<int>& a, std::vector<int>& b);
    // The column sums of the rows (ascending) of one cluster.
    void CalcColumnSums(std::vector<int>& rRows, ColumnSums& rSums);
    // GetErrorSS from the column sums of the two clusters: the same bits.
    static float GetErrorSS(const ColumnSums& a, const ColumnSums& b);

    int miDistanceMode;
    NCDataMatrix<float> mData;
    // The join height of every pair of current clusters, by slot (the first
    // row of a cluster less 1, which orders the clusters as their numbers
    // do): pair (x, y), x < y, at PairPosition(x, y, N); or a bound of it
    // (IsBound), replaced by the height where the height is compared with
    // one that the bound does not exceed.
    std::vector<float> mHeights;
    ClusterVector mClusters;

private:
    // The height of the pair of slots x < y.
    float& Height(int x, int y);
    // The height of the pair of slots x < y from their column sums (those
    // of a single row are read from the data).
    float HeightOf(int x, int y) const;
    // The height of the pair of slots x < y from the error sum of squares
    // of their union.
    float HeightFrom(int x, int y, long double totalU) const;
    // Sets the height of the new cluster's slot i and slot k: where no
    // value of either cluster is missing, a bound (minus a lower bound of
    // the height, formed in doubles), else the height; returns what it set.
    float SetHeight(int i, int k);
    // A stored height is a bound: its sign bit is set (a height is never
    // below +0, or is NaN).
    static bool IsBound(float h);
    // Replaces the stored value of the pair of slots x < y by its height
    // and returns it.
    float Resolve(int x, int y);
    // Sets the nearest later slot of slot x (-1 for none).
    void FindNearest(int x);
    // After the join of slots i < j into i: the heights of i to the slots
    // at positions nBegin .. nEnd - 1 of mSlots (i itself skipped), the new
    // nearest slot of those before i to which i is nearer, and the slots
    // whose nearest must be looked for again (appended at pSearch, their
    // count returned).
    int UpdatePiece(int i, int j, std::size_t nBegin, std::size_t nEnd, int* pSearch);
    // Calls body(p) for p = 0 .. nPieces - 1, on the team when there is one.
    template <class Body>
    void ForEachPiece(int nPieces, const Body& body);

    int miRows = 0;
    // The slots of the current clusters, ascending: position p holds cluster p.
    std::vector<int> mSlots;
    // Per slot: the later slot of the lowest height, ties to the lowest slot.
    std::vector<int> mNearest;
    // Per slot: the height to its nearest later slot.
    std::vector<float> mNearestHeight;
    // Keeps the column sums of a cluster as the heights of slot x read them.
    void Keep(int x, const ColumnSums& rSums);

    // Per slot, the column sums of its cluster (a single row's as
    // CalcColumnSS forms them) packed for the join heights: column c's sum
    // and sum of squares at mHi[2 (x K + c)] and the element after it, each
    // the double nearest the long double sum, and what the double leaves
    // (exactly, a double too) at the same places of mLo; the count of values
    // at mCount[x K + c].
    std::vector<double> mHi;
    std::vector<double> mLo;
    std::vector<int> mCount;
    // The doubles of the column sums again, K a slot side by side, which is
    // all the bounds of the heights read per column.
    std::vector<double> mSums;
    struct SlotSums
    {
        long double mSize = 0.0L;  // rows of the cluster
        long double mTotal = 0.0L; // its own error sum of squares
        bool mbLo = false;         // some element of mLo is not 0
        bool mbFull = false;       // no value missing: every count is mSize
        // For the bounds, in doubles from the doubles of mHi: the sum of
        // the sums of squares, and of the squared sums, of all columns.
        double mdSquares = 0.0;
        double mdSumSquares = 0.0;
    };
    std::vector<SlotSums> mSlotSums;

    // Helper threads for the joins of many clusters, kept from one join to
    // the next (none on one thread); miThreads: the thread setting at Init.
    std::unique_ptr<NCBlockThreads::HelperTeam> mpTeam;
    int miThreads = 1;
    // The bounds four columns a vector (AVX2; not on the baseline path).
    bool mbAvx2 = false;
    // Per piece of a join, the slots to look for a nearest again.
    std::vector<int> mSearch;
    std::vector<int> mSearchCount;
};

// Clusters the rows of rData; null for a matrix without rows. The caller
// owns the tree (Destroy). pProgress and pCache may be null.
DendroGramNode* GetDendroGram(const NCDataMatrix<float>& rData, ClusterDistanceCalculator& rCalculator,
                              NCProgress* pProgress, DvStreamSource* pCache);

// The cache name of a clustering.
std::string GetDendroGramCacheName(const NCDataMatrix<float>& rData, ClusterDistanceCalculator& rCalculator);

// NCError when a row has more than half of its values missing or two rows
// share fewer than round(sqrt(K)) non-missing columns.
void CheckClusterData(const NCDataMatrix<float>& rData);
} // namespace DendroGram
