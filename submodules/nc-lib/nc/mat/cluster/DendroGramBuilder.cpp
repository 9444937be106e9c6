#include "nc/mat/cluster/DendroGramBuilder.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <cmath>
#include <istream>
#include <limits>
#include <list>
#include <memory>
#include <new>
#include <ostream>

#include <boost/format.hpp>

#include "dvstream/MD5.h"
#include "nc/mat/SystemMemory.h"
#include "nc/mat/cluster/DendroGramMegaDistances.h"
#include "nc/util/MissingValue.h"
#include "nc/util/ncprogr.h"
#include "utl/DvStreamSource.h"
#include "utl/Locales.h"
#include "utl/UserComm.h"

using NCMissing::kMis;

namespace DendroGram
{
namespace
{
// True when the leaves of the tree hold 1..N, each exactly once.
bool HoldsEveryRowOnce(const DendroGramNode& rRoot, int iRows)
{
    std::list<int> indices;
    rRoot.GetLeafs(indices);
    if (indices.size() != static_cast<std::size_t>(iRows))
        return false;
    std::vector<char> seen(static_cast<std::size_t>(iRows) + 1, 0);
    for (int i : indices) {
        if (i < 1 || i > iRows || seen[i])
            return false;
        seen[i] = 1;
    }
    return true;
}

DendroGramNode* ReadCachedTree(DvStreamSource& rCache, const std::string& strName, int iRows)
{
    std::unique_ptr<std::istream> pStream = rCache.GetIStream(strName);
    if (!pStream)
        return nullptr;
    auto* pRoot = new DendroGramNode();
    bool bGood = false;
    try {
        *pStream >> *pRoot;
        bGood = !pStream->fail() && HoldsEveryRowOnce(*pRoot, iRows);
    } catch (...) {
        bGood = false;
    }
    if (!bGood) {
        pRoot->Destroy();
        return nullptr;
    }
    return pRoot;
}

UserCommMessage ClusterCaption()
{
    return UserCommMessage(ExceptionMessage("Dialog caption", "Cluster Analysis"));
}
} // namespace

// ---- data check and cache name -------------------------------------------------------------

void CheckClusterData(const NCDataMatrix<float>& rData)
{
    const int N = rData.SizeRows();
    const int K = rData.SizeColumns();
    std::vector<int> missing(static_cast<std::size_t>(N) + 1, 0);
    for (int i = 1; i <= N; ++i) {
        missing[i] = rData[i].GetNumMisVal();
        if (static_cast<float>(missing[i]) / static_cast<float>(K) > 0.5f)
            throw NCError(ExceptionMessage("Cluster analysis cannot be performed on data that has rows with more "
                                           "than 50 % missing values."),
                          NCError::Level2);
    }
    const int m = static_cast<int>(static_cast<float>(std::sqrt(static_cast<double>(K))) + 0.5f);
    for (int i = 1; i <= N; ++i) {
        const float* pI = rData[i].GetBuffer();
        for (int j = i + 1; j <= N; ++j) {
            if (missing[j] < K - missing[i] - m)
                continue;
            const float* pJ = rData[j].GetBuffer();
            int iCommon = 0;
            for (int c = 1; c <= K; ++c) {
                if (pI[c] != kMis && pJ[c] != kMis)
                    ++iCommon;
            }
            if (iCommon < m)
                throw NCError(ExceptionMessage("Cluster analysis cannot be performed on data where two rows have less "
                                               "than the square root of the number of columns common non-missing "
                                               "elements."),
                              NCError::Level2);
        }
    }
}

std::string GetDendroGramCacheName(const NCDataMatrix<float>& rData, ClusterDistanceCalculator& rCalculator)
{
    const int N = rData.SizeRows();
    const int K = rData.SizeColumns();
    MD5 digest;
    for (int i = 1; i <= N; ++i)
        digest.Update(rData[i].GetBuffer() + 1, static_cast<std::uint32_t>(K) * sizeof(float));
    const std::string strId = rCalculator.GetId();
    digest.Update(strId.data(), static_cast<std::uint32_t>(strId.size()));
    digest.Finalize();
    // Plain digits: the name must not depend on the process locale.
    return "Dendro_" + std::to_string(N) + "_" + std::to_string(K) + "_" + digest.GetDigest();
}

// ---- the driver ---------------------------------------------------------------------------------

DendroGramNode* GetDendroGram(const NCDataMatrix<float>& rData, ClusterDistanceCalculator& rCalculator,
                              NCProgress* pProgress, DvStreamSource* pCache)
{
    const NCDataMatrix<float> data(rData);
    const int N = data.SizeRows();
    if (N == 0)
        return nullptr;
    std::string strName;
    if (pCache) {
        strName = GetDendroGramCacheName(data, rCalculator);
        if (DendroGramNode* pCached = ReadCachedTree(*pCache, strName, N))
            return pCached;
    }
    if (pProgress) {
        pProgress->SetRangeInternal(0.0f, 10.0f);
        pProgress->PushSubRangeInternal(0.0f, 5.0f, "");
    }
    if (data.GetNumMisVal() > 0)
        CheckClusterData(data);

    std::vector<DendroGramNode*> clusters;
    clusters.reserve(static_cast<std::size_t>(N));
    try {
        for (int i = 1; i <= N; ++i)
            clusters.push_back(new DendroGramNode(i));
        rCalculator.Init(data, pProgress);
        if (pProgress) {
            pProgress->PopSubRange();
            pProgress->PushSubRangeInternal(5.0f, 10.0f, "");
            pProgress->SetText(dv3::gettext("Merging clusters"));
            pProgress->SetRangeInternal(0.0f, static_cast<float>(N));
        }
        int iJoins = 0;
        while (clusters.size() > 1) {
            int a = 0;
            int b = 0;
            const float fHeight = rCalculator.FindNearestAndMerge(a, b);
            if (b < a)
                std::swap(a, b);
            if (a < 0 || a == b || static_cast<std::size_t>(b) >= clusters.size())
                throw NCInternalError("DendroGram::GetDendroGram");
            auto* pNode = new DendroGramNode(fHeight, clusters[a], clusters[b]);
            clusters.erase(clusters.begin() + b);
            clusters[a] = pNode;
            ++iJoins;
            if (pProgress) {
                if (iJoins % 10 == 0)
                    pProgress->SetValueInternal(static_cast<float>(iJoins));
                if (pProgress->IsBreakPressed())
                    throw CancelException(ClusterAbortedMessage());
            }
        }
        if (pProgress)
            pProgress->PopSubRange();
    } catch (...) {
        for (DendroGramNode* p : clusters)
            p->Destroy();
        throw;
    }
    DendroGramNode* pRoot = clusters.front();
    try {
        pRoot->SortBySize();
        if (pCache) {
            if (std::unique_ptr<std::ostream> pOut = pCache->GetOStream(strName))
                *pOut << *pRoot;
        }
    } catch (...) {
        pRoot->Destroy();
        throw;
    }
    return pRoot;
}

// ---- single linkage -----------------------------------------------------------------------------

void ClusterNumbers::Init(int iRows)
{
    mParent.resize(static_cast<std::size_t>(iRows));
    mLowest.resize(static_cast<std::size_t>(iRows));
    mCounts.assign(static_cast<std::size_t>(iRows) + 1, 0);
    for (int r = 0; r < iRows; ++r) {
        mParent[r] = r;
        mLowest[r] = r;
    }
    // Every row a flag of 1: node i of the tree sums the lowbit(i) flags up to i.
    for (int i = 1; i <= iRows; ++i)
        mCounts[i] = i & -i;
}

int ClusterNumbers::Root(int r)
{
    while (mParent[r] != r) {
        mParent[r] = mParent[mParent[r]];
        r = mParent[r];
    }
    return r;
}

int ClusterNumbers::Of(int r)
{
    // The flags of the rows 0 .. lowest - 1: nodes 1 .. lowest of the tree.
    int n = 0;
    for (int i = mLowest[Root(r)]; i > 0; i -= i & -i)
        n += mCounts[i];
    return n;
}

void ClusterNumbers::Join(int r, int s)
{
    const int a = Root(r);
    const int b = Root(s);
    const int iKept = std::min(mLowest[a], mLowest[b]);
    const int iGone = std::max(mLowest[a], mLowest[b]);
    mParent[b] = a;
    mLowest[a] = iKept;
    for (int i = iGone + 1; i < static_cast<int>(mCounts.size()); i += i & -i)
        --mCounts[i];
}

SingleLinkageDistanceCalculator::SingleLinkageDistanceCalculator() = default;

SingleLinkageDistanceCalculator::~SingleLinkageDistanceCalculator()
{
    delete mpMegaDistances;
}

namespace
{
// The order of single linkage's pairs: by distance, then by the first and
// the second row (the order in which the sorted pair list hands them out).
bool PairBefore(const DistanceAndIndex& a, const DistanceAndIndex& b)
{
    return ComesBefore(b, a);
}
} // namespace

void SingleLinkageDistanceCalculator::Init(const NCDataMatrix<float>& rData, NCProgress* pProgress)
{
    const int N = rData.SizeRows();
    delete mpMegaDistances;
    mpMegaDistances = nullptr;
    mDistances.clear();
    mClusters.Init(N);
    // The disk keeps the whole pair list where the values would not fit in memory.
    try {
        BuildSpanningTree(rData, pProgress);
    } catch (const ClusterAllocationError&) {
        mDistances.clear();
        mDistances.shrink_to_fit();
        InitOnDisk(rData, pProgress);
    }
}

namespace
{
// Prim's tree in the pair list's order, the pair of the outside row u to the
// tree first by its value, then by its rows (the old road, kept for values
// with NaN: there the order is not total, so the tree depends on the order
// of the comparisons, which this loop fixes).
void GrowTreeInScanOrder(const std::vector<float>& rValues, int N, NCProgress* pProgress,
                         std::vector<DistanceAndIndex>& rTree)
{
    // The rows outside the tree (0-based) and the best pair of each to the tree.
    std::vector<int> outside(static_cast<std::size_t>(N - 1));
    std::vector<DistanceAndIndex> best(static_cast<std::size_t>(N));
    for (int u = 1; u < N; ++u)
        outside[u - 1] = u;
    int iNew = 0;
    for (int iStep = 0; iStep < N - 1; ++iStep) {
        std::size_t nChosen = 0;
        for (std::size_t p = 0; p < outside.size(); ++p) {
            const int u = outside[p];
            const int a = std::min(u, iNew);
            const int b = std::max(u, iNew);
            const DistanceAndIndex e{rValues[static_cast<std::size_t>(PairPosition(a, b, N))], a + 1, b + 1};
            DistanceAndIndex& rBest = best[u];
            if (iStep == 0 || PairBefore(e, rBest))
                rBest = e;
            if (p > 0 && PairBefore(rBest, best[outside[nChosen]]))
                nChosen = p;
        }
        rTree.push_back(best[outside[nChosen]]);
        iNew = outside[nChosen];
        outside[nChosen] = outside.back();
        outside.pop_back();
        if (pProgress && iStep % 256 == 255 && pProgress->IsBreakPressed())
            throw CancelException(ClusterAbortedMessage());
    }
}

// The rows outside a growing tree, each with its best pair to the tree: the
// value and the tree row; position p of each vector is one row.
struct OutsideRows
{
    std::vector<int> mRow;
    std::vector<float> mValue;
    std::vector<int> mPartner;

    // The pair of position p before that of q in the pair list's order.
    bool Before(std::size_t p, std::size_t q) const
    {
        if (mValue[p] != mValue[q])
            return mValue[p] < mValue[q];
        const int ap = std::min(mRow[p], mPartner[p]);
        const int aq = std::min(mRow[q], mPartner[q]);
        if (ap != aq)
            return ap < aq;
        return std::max(mRow[p], mPartner[p]) < std::max(mRow[q], mPartner[q]);
    }
    void Remove(std::size_t p)
    {
        mRow[p] = mRow.back();
        mValue[p] = mValue.back();
        mPartner[p] = mPartner.back();
        mRow.pop_back();
        mValue.pop_back();
        mPartner.pop_back();
    }
};

// The values of the pairs of row r to the rows outside the tree, at row[u]:
// the later rows from r's row of the values, the earlier ones from pLower
// (LaterRowPosition) or, without it, down r's column of the values.
void ReadPairsOfRow(const std::vector<float>& rValues, const float* pLower, int N, int r, const OutsideRows& rOutside,
                    float* pRow)
{
    if (r + 1 < N) {
        const float* pFrom = rValues.data() + PairPosition(r, r + 1, N);
        std::copy(pFrom, pFrom + (N - r - 1), pRow + r + 1);
    }
    if (pLower) {
        const float* pFrom = pLower + LaterRowPosition(0, r);
        std::copy(pFrom, pFrom + r, pRow);
        return;
    }
    for (int u : rOutside.mRow) {
        if (u < r)
            pRow[u] = rValues[static_cast<std::size_t>(PairPosition(u, r, N))];
    }
}

// Prim's tree of values without NaN. There the pair list's order is total
// (no two pairs are equal), so the tree is the only minimum one and any
// order of the comparisons grows it: the rows outside are kept side by
// side, their pairs to the new tree row read from two contiguous rows.
// Between the pairs (u, w) and (u, r) of one outside row u the list's order
// by rows is that of w and r, whichever side of u they are.
void GrowTree(const std::vector<float>& rValues, const float* pLower, int N, NCProgress* pProgress,
              std::vector<DistanceAndIndex>& rTree)
{
    OutsideRows outside;
    outside.mRow.resize(static_cast<std::size_t>(N - 1));
    for (int u = 1; u < N; ++u)
        outside.mRow[u - 1] = u;
    // N as the first partner: every first pair, even of infinite value, is better.
    outside.mValue.assign(static_cast<std::size_t>(N - 1), std::numeric_limits<float>::infinity());
    outside.mPartner.assign(static_cast<std::size_t>(N - 1), N);
    std::vector<float> row(static_cast<std::size_t>(N));
    int iNew = 0;
    for (int iStep = 0; iStep < N - 1; ++iStep) {
        ReadPairsOfRow(rValues, pLower, N, iNew, outside, row.data());
        std::size_t nChosen = 0;
        const std::size_t n = outside.mRow.size();
        for (std::size_t p = 0; p < n; ++p) {
            const float d = row[static_cast<std::size_t>(outside.mRow[p])];
            if (d < outside.mValue[p] || (d == outside.mValue[p] && iNew < outside.mPartner[p])) {
                outside.mValue[p] = d;
                outside.mPartner[p] = iNew;
            }
            if (outside.Before(p, nChosen))
                nChosen = p;
        }
        const int u = outside.mRow[nChosen];
        const int w = outside.mPartner[nChosen];
        rTree.push_back({outside.mValue[nChosen], std::min(u, w) + 1, std::max(u, w) + 1});
        iNew = u;
        outside.Remove(nChosen);
        if (pProgress && iStep % 256 == 255 && pProgress->IsBreakPressed())
            throw CancelException(ClusterAbortedMessage());
    }
}
} // namespace

void SingleLinkageDistanceCalculator::BuildSpanningTree(const NCDataMatrix<float>& rData, NCProgress* pProgress)
{
    // Prim's tree over the same total order as the sorted pair list: its
    // N - 1 pairs are the ones the list would join, and in the list's order
    // they are the joins. The pair values are computed once by the workers
    // (4 bytes a pair, no sort); the tree is grown on the calling thread.
    const int N = rData.SizeRows();
    std::vector<float> values;
    InitPairValues(rData, pProgress, values, SingleLinkageSum, SqrtFunc, mnMemoryLimit);
    if (N < 2)
        return;
    mDistances.reserve(static_cast<std::size_t>(N - 1));
    if (std::any_of(values.begin(), values.end(), [](float v) { return std::isnan(v); })) {
        GrowTreeInScanOrder(values, N, pProgress, mDistances);
    } else {
        // The columns of the values copied to rows where a second copy fits:
        // read down a column, every pair of a step misses the cache.
        std::unique_ptr<float[]> lower;
        if (PairRecordsFit(values.size(), 2 * sizeof(float), mnMemoryLimit)) {
            try {
                lower = std::make_unique_for_overwrite<float[]>(values.size());
                CopyPairsByLaterRow(values, N, lower.get());
            } catch (const std::bad_alloc&) {
                lower.reset();
            }
        }
        GrowTree(values, lower.get(), N, pProgress, mDistances);
    }
    // The joins come off the end: the smallest pair last.
    std::sort(mDistances.begin(), mDistances.end(), ComesBefore);
}

void SingleLinkageDistanceCalculator::InitOnDisk(const NCDataMatrix<float>& rData, NCProgress* pProgress)
{
    const int N = rData.SizeRows();
    const std::uint64_t T = static_cast<std::uint64_t>(N) * static_cast<std::uint64_t>(N - 1) / 2;
    const std::string strDir = ClusterTempDirectory();
    struct statvfs fs
    {};
    if (::statvfs(strDir.c_str(), &fs) == 0) {
        const std::uint64_t nFree = static_cast<std::uint64_t>(fs.f_bavail) * fs.f_frsize;
        if (nFree < 24 * T) {
            float fNeed = 24.0f * static_cast<float>(T);
            auto fFree = static_cast<float>(nFree);
            static const char* const prefixes[] = {"", "Kilo", "Mega", "Giga", "Tera"};
            int iDivisions = 0;
            while (iDivisions < 4 && fNeed > 1024.0f && fFree > 1024.0f) {
                fNeed /= 1024.0f;
                fFree /= 1024.0f;
                ++iDivisions;
            }
            ExceptionMessage question(
                "When doing cluster analysis, a total of N*(N-1)/2 initial distances are calculated. In this case, "
                "enough RAM to hold these distances could not be allocated (N={1}). KALTRA can use your disk to store "
                "these numbers but it needs {2,num=fixed,precision=3} {3}bytes of free space on the disk where KALTRA "
                "stores temporary files ('{4}'). The free space on the disk is currently "
                "{5,num=fixed,precision=3} {3}bytes. Please make sure that there is enough free space on the "
                "disk.\nDo you want to continue?");
            question % N % fNeed % prefixes[iDivisions] % strDir % fFree;
            if (UserComm::GetUserComm()->AskUserYesNo(UserCommMessage(question), ClusterCaption(), UserComm::No) ==
                UserComm::No)
                throw NCError(ClusterAbortedMessage(), NCError::Level2);
        }
    }
    ExceptionMessage info("When doing cluster analysis, a total of N*(N-1)/2 initial distances are calculated. In "
                          "this case, enough RAM to hold these distances could not be allocated (N={1}). The disk "
                          "('{2}') will be used to temporarily store the calculated distances. The calculations may "
                          "be time-consuming but you can increase the speed by using a fast disk for the temporary "
                          "storage.");
    info % N % strDir;
    UserComm::GetUserComm()->InformUser(UserCommMessage(info), ClusterCaption(), 854226);

    // The buffer: as many records as memory allows, halved until it fits.
    const std::uint64_t nLimit = mnMemoryLimit != 0 ? mnMemoryLimit : NCSystemMemory::AvailableBytes() / 2;
    std::uint64_t n = std::max<std::uint64_t>(T, 1);
    while (n > 1 && n * sizeof(DistanceAndIndex) > nLimit)
        n /= 2;
    std::vector<DistanceAndIndex> buffer;
    while (true) {
        try {
            buffer.resize(n);
            break;
        } catch (const std::bad_alloc&) {
            if (n <= 1)
                throw;
            n /= 2;
        }
    }
    if (pProgress) {
        pProgress->SetRangeInternal(0.0f, 2.0f);
        pProgress->PushSubRangeInternal(0.0f, 1.0f, "");
    }
    mpMegaDistances = new MegaDistances(buffer, pProgress, T);
    InitDistancesThreadClass<MegaDistances::PseudoOutputIterator> worker(
        MegaDistances::PseudoOutputIterator(mpMegaDistances), rData, 1, N, SingleLinkageSum, SqrtFunc);
    worker();
    if (pProgress) {
        pProgress->PopSubRange();
        pProgress->PushSubRangeInternal(1.0f, 2.0f, "");
    }
    mpMegaDistances->DoneAdding();
    if (pProgress)
        pProgress->PopSubRange();
}

float SingleLinkageDistanceCalculator::FindNearestAndMerge(int& rFirst, int& rSecond)
{
    while (true) {
        DistanceAndIndex d;
        if (mpMegaDistances) {
            d = mpMegaDistances->back();
            mpMegaDistances->pop_back();
        } else {
            if (mDistances.empty())
                throw NCInternalError("SingleLinkageDistanceCalculator::FindNearestAndMerge");
            d = mDistances.back();
            mDistances.pop_back();
        }
        const int r = d.miFirst - 1;
        const int s = d.miSecond - 1;
        if (mClusters.Same(r, s))
            continue;
        const int c1 = mClusters.Of(r);
        const int c2 = mClusters.Of(s);
        rFirst = std::min(c1, c2);
        rSecond = std::max(c1, c2);
        mClusters.Join(r, s);
        return d.mfDistance;
    }
}
} // namespace DendroGram
