// Network algorithm for Fisher's exact test of an r x c table (Mehta and
// Patel). The columns of the network are the stages, taken in ascending
// order of their totals; a node is the sorted multiset of the row totals
// still to be filled, identified by a mixed-radix key. Every node keeps the
// lengths of the paths that reach it (sums of ln c! - sum ln x! over the
// columns so far) with their frequencies. For each way of filling the next
// column (a daughter) the bounds of the remaining path decide: a path whose
// every completion is at most as probable as the observed table counts in
// full, one whose every completion is more probable drops out, and the rest
// go on to the next stage -- or, in the hybrid mode, take a chi-square
// approximation when the daughter's expected counts are large enough.
//
// The bounds are exact: the most probable completion is found as a convex
// minimum-cost flow, the least probable one by searching the vertices of the
// completion polytope. Path frequencies are doubles, so they cannot wrap.
#include "nc/mat/fexact.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "nc/util/NCError.h"

#include <boost/math/special_functions/gamma.hpp>

namespace
{
std::mutex sFisherExactMutex;

// Path lengths within this distance are the same length.
constexpr double kTolerance = 3.45254e-7;
constexpr double kNoChiSquare = -9876.0;
constexpr double kLn2Pi = 1.8378770664093456;

[[noreturn]] void prterr(const char* szMessage)
{
    throw NCError(ExceptionMessage("Error in fexact.\n{1}") % szMessage, NCError::Level2);
}

constexpr const char* kLdkeyTooSmall =
    "LDKEY is too small for this problem.\nTry increasing the size of the workspace.";
constexpr const char* kKeyOverflow = "The hash table key cannot be computed because the largest key\n"
                                     "is larger than the largest representable int.\n"
                                     "The algorithm cannot proceed.\n"
                                     "Reduce the workspace size or use another algorithm.";

// Upper tail of the chi-square distribution with dof degrees of freedom
// beyond 2 x: the regularised upper incomplete gamma Q(dof / 2, x), evaluated
// directly. The tails met here are often far below 1e-6, where one minus the
// lower integral summed to a relative 1e-6 would be noise.
double ChiSquareTail(double x, double dof)
{
    if (!(x > 0.0) || !(dof > 0.0))
        return 1.0;
    if (!std::isfinite(x))
        return 0.0;
    return boost::math::gamma_q(dof / 2.0, x);
}

// Open-addressing hash index from keys to non-negative ints; grows by
// doubling, so its memory follows what a test really stores.
std::uint64_t Mix(std::uint64_t h)
{
    h = (h ^ (h >> 30)) * 0xBF58476D1CE4E5B9ull;
    h = (h ^ (h >> 27)) * 0x94D049BB133111EBull;
    return h ^ (h >> 31);
}

struct IntKeyHash
{
    std::uint64_t operator()(int key) const { return Mix(static_cast<std::uint32_t>(key)); }
};

// A past path length of a node, bucketed by the merging tolerance.
struct PathKey
{
    int node = 0;
    long long bucket = 0;
    bool operator==(const PathKey&) const = default;
};

struct PathKeyHash
{
    std::uint64_t operator()(const PathKey& k) const
    {
        return Mix(static_cast<std::uint64_t>(k.bucket) ^
                   (static_cast<std::uint64_t>(static_cast<std::uint32_t>(k.node)) << 32) * 0x9E3779B97F4A7C15ull);
    }
};

template <class K, class H>
class FlatIndex
{
public:
    int Find(const K& key) const
    {
        if (mTable.empty())
            return -1;
        for (std::size_t h = H()(key) & mMask;; h = (h + 1) & mMask) {
            const Entry& e = mTable[h];
            if (e.index < 0)
                return -1;
            if (e.key == key)
                return e.index;
        }
    }

    // The key must not be present yet.
    void Add(const K& key, int index)
    {
        if (2 * (mUsed + 1) > mTable.size())
            Grow();
        std::size_t h = H()(key) & mMask;
        while (mTable[h].index >= 0)
            h = (h + 1) & mMask;
        mTable[h] = Entry{key, index};
        ++mUsed;
    }

    void Clear()
    {
        if (mUsed > 0)
            std::fill(mTable.begin(), mTable.end(), Entry{});
        mUsed = 0;
    }

private:
    struct Entry
    {
        K key{};
        int index = -1;
    };

    void Grow()
    {
        std::vector<Entry> old;
        old.swap(mTable);
        mTable.assign(std::max<std::size_t>(256, 2 * old.size()), Entry{});
        mMask = mTable.size() - 1;
        mUsed = 0;
        for (const Entry& e : old)
            if (e.index >= 0)
                Add(e.key, e.index);
    }

    std::vector<Entry> mTable; // size a power of two
    std::size_t mMask = 0;
    std::size_t mUsed = 0;
};

// Extreme completions of a subtable with given positive row and column totals
// (equal sums): the smallest and the largest sum of ln x! over its cells. The
// smallest belongs to the most probable completion (the longest remaining
// path), the largest to the least probable one (the shortest path).
class PathBounds
{
public:
    explicit PathBounds(const std::vector<double>& lnf) : mLnf(lnf) {}

    double MinLnCells(const std::vector<int>& rows, const std::vector<int>& cols)
    {
        if (rows.size() == 1)
            return SumLnf(cols);
        if (cols.size() == 1)
            return SumLnf(rows);
        if (rows.size() == 2 && cols.size() == 2) {
            // The mode of the hypergeometric distribution of the first cell.
            const long long n = static_cast<long long>(rows[0]) + rows[1];
            const int x = static_cast<int>((static_cast<long long>(cols[0]) + 1) * (rows[0] + 1) / (n + 2));
            return TwoByTwo(rows, cols, x);
        }
        double value = 0.0;
        if (EvenTable(rows, cols, value) || EvenTable(cols, rows, value))
            return value;
        return CancelCycles(rows, cols);
    }

    double MaxLnCells(const std::vector<int>& rows, const std::vector<int>& cols)
    {
        if (rows.size() == 1)
            return SumLnf(cols);
        if (cols.size() == 1)
            return SumLnf(rows);
        if (rows.size() == 2)
            return TwoLines(rows[0], cols);
        if (cols.size() == 2)
            return TwoLines(cols[0], rows);
        // The vertex search grows quickly with the number of lines; past a
        // budget of states it gives way to an upper bound (each column, or
        // each row, concentrated alone), which keeps the test exact and only
        // prunes less. Subtables at least that large then take the bound
        // directly.
        const std::size_t lines = rows.size() + cols.size();
        if (lines < mBoundOnlyLines) {
            if (mVertexMemo.size() > kMaxMemo)
                mVertexMemo.clear();
            std::vector<int> state;
            state.reserve(lines + 1);
            state.push_back(static_cast<int>(rows.size()));
            state.insert(state.end(), rows.begin(), rows.end());
            state.insert(state.end(), cols.begin(), cols.end());
            mBudget = kVertexBudget;
            const double best = BestVertex(state);
            if (mBudget > 0)
                return best;
            mBoundOnlyLines = lines;
        }
        return std::min(ConcentratedBound(rows, cols), ConcentratedBound(cols, rows));
    }

private:
    static constexpr std::size_t kMaxMemo = 1u << 18;
    static constexpr long kVertexBudget = 20000;

    // Sum over the totals of `lines` of the largest sum of ln y! that total
    // alone can reach across `across` (y_i <= across_i): filling the largest
    // caps first is optimal for a convex term (moving units from a full
    // smaller cap to a larger one never lowers the sum).
    double ConcentratedBound(const std::vector<int>& lines, std::vector<int> across) const
    {
        std::sort(across.begin(), across.end(), std::greater<>());
        double sum = 0.0;
        for (int total : lines) {
            int left = total;
            for (std::size_t i = 0; i < across.size() && left > 0; ++i) {
                const int y = std::min(across[i], left);
                sum += Lnf(y);
                left -= y;
            }
        }
        return sum;
    }

    double Lnf(long long x) const { return mLnf[static_cast<std::size_t>(x)]; }

    double SumLnf(const std::vector<int>& v) const
    {
        double s = 0.0;
        for (int x : v)
            s += Lnf(x);
        return s;
    }

    // Sum of ln x! of the 2 x 2 table with the first cell x.
    double TwoByTwo(const std::vector<int>& rows, const std::vector<int>& cols, int x) const
    {
        return Lnf(x) + Lnf(rows[0] - x) + Lnf(cols[0] - x) + Lnf(static_cast<long long>(rows[1]) - cols[0] + x);
    }

    // Spreads every total of `across` as evenly as possible over the lines of
    // `lines` (quotient e, remainder m: m lines get e + 1, the others e). Each
    // of those spreads is the smallest sum of ln x! of its total alone, so when
    // the remainders can be placed to meet the totals of `lines`, the table is
    // the optimum. The placement exists when the extra units every line needs
    // form a bipartite degree sequence with the remainders (Gale-Ryser).
    bool EvenTable(const std::vector<int>& lines, const std::vector<int>& across, double& value) const
    {
        const long long nLines = static_cast<long long>(lines.size());
        long long base = 0;
        std::vector<long long> remainders;
        remainders.reserve(across.size());
        double sum = 0.0;
        for (int c : across) {
            const long long e = c / nLines;
            const long long m = c % nLines;
            base += e;
            remainders.push_back(m);
            sum += static_cast<double>(nLines - m) * Lnf(e) + static_cast<double>(m) * Lnf(e + 1);
        }
        std::vector<long long> need;
        need.reserve(lines.size());
        for (int r : lines) {
            const long long d = r - base;
            if (d < 0 || d > static_cast<long long>(across.size()))
                return false;
            need.push_back(d);
        }
        std::sort(need.begin(), need.end(), std::greater<>());
        long long lhs = 0;
        for (std::size_t k = 1; k <= need.size(); ++k) {
            lhs += need[k - 1];
            long long rhs = 0;
            for (long long m : remainders)
                rhs += std::min<long long>(m, static_cast<long long>(k));
            if (lhs > rhs)
                return false;
        }
        long long totalNeed = 0, totalRem = 0;
        for (long long d : need)
            totalNeed += d;
        for (long long m : remainders)
            totalRem += m;
        if (totalNeed != totalRem)
            return false;
        value = sum;
        return true;
    }

    // Smallest sum of ln x!: a separable convex cost over the table's
    // transportation polytope. A start near the independence table is
    // improved by moving one unit around any cycle of cells that lowers the
    // cost (found by Bellman-Ford on the residual graph of rows and columns);
    // without such a cycle the table is optimal.
    double CancelCycles(const std::vector<int>& rows, const std::vector<int>& cols)
    {
        const std::size_t nr = rows.size();
        const std::size_t nc = cols.size();
        long long n = 0;
        for (int r : rows)
            n += r;
        std::vector<int>& x = mCells;
        x.assign(nr * nc, 0);
        std::vector<long long> rowLeft(rows.begin(), rows.end());
        std::vector<long long> colLeft(cols.begin(), cols.end());
        for (std::size_t i = 0; i < nr; ++i)
            for (std::size_t j = 0; j < nc; ++j) {
                const long long v = static_cast<long long>(rows[i]) * cols[j] / n;
                x[i * nc + j] = static_cast<int>(v);
                rowLeft[i] -= v;
                colLeft[j] -= v;
            }
        for (std::size_t i = 0, j = 0; i < nr && j < nc;) {
            const long long t = std::min(rowLeft[i], colLeft[j]);
            x[i * nc + j] += static_cast<int>(t);
            rowLeft[i] -= t;
            colLeft[j] -= t;
            if (rowLeft[i] == 0)
                ++i;
            else
                ++j;
        }

        // Nodes: rows 0 .. nr - 1, columns nr .. nr + nc - 1. Arc row -> column
        // raises a cell by one, column -> row lowers it.
        const std::size_t nNodes = nr + nc;
        std::vector<double>& dist = mDist;
        std::vector<int>& pred = mPred;
        constexpr double kGain = 1e-11;
        for (;;) {
            dist.assign(nNodes, 0.0);
            pred.assign(nNodes, -1);
            int last = -1;
            for (std::size_t round = 0; round < nNodes; ++round) {
                last = -1;
                for (std::size_t i = 0; i < nr; ++i)
                    for (std::size_t j = 0; j < nc; ++j) {
                        const int v = x[i * nc + j];
                        const std::size_t cj = nr + j;
                        const double up = Lnf(v + 1) - Lnf(v);
                        if (dist[i] + up < dist[cj] - kGain) {
                            dist[cj] = dist[i] + up;
                            pred[cj] = static_cast<int>(i);
                            last = static_cast<int>(cj);
                        }
                        if (v > 0) {
                            const double down = Lnf(v - 1) - Lnf(v);
                            if (dist[cj] + down < dist[i] - kGain) {
                                dist[i] = dist[cj] + down;
                                pred[i] = static_cast<int>(cj);
                                last = static_cast<int>(i);
                            }
                        }
                    }
                if (last < 0)
                    break;
            }
            if (last < 0)
                break;
            // A relaxation in the last round: walk back into the cycle.
            int v = last;
            for (std::size_t k = 0; k < nNodes && v >= 0; ++k)
                v = pred[static_cast<std::size_t>(v)];
            const int start = v;
            double change = 0.0;
            std::vector<std::pair<int, int>>& cycle = mCycle; // (from, to)
            cycle.clear();
            while (v >= 0 && cycle.size() <= nNodes) {
                const int from = pred[static_cast<std::size_t>(v)];
                cycle.emplace_back(from, v);
                v = from;
                if (v == start)
                    break;
            }
            if (v != start || start < 0)
                break; // no closed cycle: keep the table reached
            for (const auto& [from, to] : cycle) {
                if (static_cast<std::size_t>(from) < nr) {
                    const int cell = x[static_cast<std::size_t>(from) * nc + static_cast<std::size_t>(to) - nr];
                    change += Lnf(cell + 1) - Lnf(cell);
                } else {
                    const int cell = x[static_cast<std::size_t>(to) * nc + static_cast<std::size_t>(from) - nr];
                    change += Lnf(cell - 1) - Lnf(cell);
                }
            }
            if (!(change < -kGain))
                break; // only rounding noise is left
            for (const auto& [from, to] : cycle) {
                if (static_cast<std::size_t>(from) < nr)
                    ++x[static_cast<std::size_t>(from) * nc + static_cast<std::size_t>(to) - nr];
                else
                    --x[static_cast<std::size_t>(to) * nc + static_cast<std::size_t>(from) - nr];
            }
        }
        double sum = 0.0;
        for (int v : x)
            sum += Lnf(v);
        return sum;
    }

    // Largest sum of ln x!: a convex function takes its maximum over the
    // polytope at a vertex. Every vertex table has a line with a single
    // non-zero cell, whose value is the smaller of its row and column total;
    // so every vertex is reached by repeatedly filling one cell with the
    // smaller of its totals and striking the exhausted line(s). States are
    // the sorted remaining totals (state[0] rows first), memoised.
    double BestVertex(const std::vector<int>& state)
    {
        const std::size_t nr = static_cast<std::size_t>(state[0]);
        const std::size_t nc = state.size() - 1 - nr;
        auto rows = state.begin() + 1;
        auto cols = rows + static_cast<std::ptrdiff_t>(nr);
        if (nr == 1 || nc == 1) {
            double s = 0.0;
            for (auto it = state.begin() + 1; it != state.end(); ++it)
                s += Lnf(*it);
            return s - Lnf(nr == 1 ? rows[0] : cols[0]);
        }
        if (nr == 2)
            return TwoLines(rows[0], std::vector<int>(cols, state.end()));
        if (nc == 2)
            return TwoLines(cols[0], std::vector<int>(rows, cols));
        const auto found = mVertexMemo.find(state);
        if (found != mVertexMemo.end())
            return found->second;
        if (--mBudget <= 0)
            return -1.0; // out of budget: the caller drops the search

        double best = -1.0;
        std::vector<int> next;
        for (std::size_t i = 0; i < nr; ++i) {
            if (i > 0 && rows[static_cast<std::ptrdiff_t>(i)] == rows[static_cast<std::ptrdiff_t>(i - 1)])
                continue;
            for (std::size_t j = 0; j < nc; ++j) {
                if (j > 0 && cols[static_cast<std::ptrdiff_t>(j)] == cols[static_cast<std::ptrdiff_t>(j - 1)])
                    continue;
                const int r = rows[static_cast<std::ptrdiff_t>(i)];
                const int c = cols[static_cast<std::ptrdiff_t>(j)];
                const int t = std::min(r, c);
                next.clear();
                next.push_back(0);
                for (std::size_t a = 0; a < nr; ++a) {
                    const int v = a == i ? r - t : rows[static_cast<std::ptrdiff_t>(a)];
                    if (v > 0)
                        next.push_back(v);
                }
                const int nextRows = static_cast<int>(next.size()) - 1;
                for (std::size_t b = 0; b < nc; ++b) {
                    const int v = b == j ? c - t : cols[static_cast<std::ptrdiff_t>(b)];
                    if (v > 0)
                        next.push_back(v);
                }
                next[0] = nextRows;
                std::sort(next.begin() + 1, next.begin() + 1 + nextRows);
                std::sort(next.begin() + 1 + nextRows, next.end());
                double value = Lnf(t);
                if (next.size() > 1)
                    value += BestVertex(next);
                best = std::max(best, value);
            }
        }
        if (mBudget > 0)
            mVertexMemo.emplace(state, best);
        return best;
    }

    // Largest sum of ln x! of a table with two lines (the first of total
    // first) across the given totals. Each cross total's term is convex in
    // its first-line entry, so at the maximum every entry but at most one
    // (column k) is 0 or its whole total, and all those give the same sum of
    // ln c!; what remains is which sums the whole totals placed in the first
    // line can reach (subset sums), and for k the reachable split nearest
    // to either end.
    double TwoLines(int first, const std::vector<int>& across) const
    {
        double whole = 0.0;
        for (int c : across)
            whole += Lnf(c);
        double best = -1.0;
        const std::size_t top = static_cast<std::size_t>(first);
        std::vector<char> reach;
        for (std::size_t k = 0; k < across.size(); ++k) {
            if (k > 0 && across[k] == across[k - 1])
                continue; // same totals, same answer
            reach.assign(top + 1, 0);
            reach[0] = 1;
            for (std::size_t j = 0; j < across.size(); ++j) {
                if (j == k)
                    continue;
                const std::size_t c = static_cast<std::size_t>(across[j]);
                for (std::size_t v = top; v >= c && v > 0; --v)
                    reach[v] |= reach[v - c];
            }
            const int ck = across[k];
            const int lo = std::max(0, first - ck); // reachable sum s leaves x = first - s in column k
            int sHigh = -1, sLow = -1;
            for (int v = first; v >= lo; --v)
                if (reach[static_cast<std::size_t>(v)]) {
                    sHigh = v;
                    break;
                }
            for (int v = lo; v <= first; ++v)
                if (reach[static_cast<std::size_t>(v)]) {
                    sLow = v;
                    break;
                }
            for (const int sum : {sHigh, sLow}) {
                if (sum < 0)
                    continue;
                const int x = first - sum;
                best = std::max(best, whole - Lnf(ck) + Lnf(x) + Lnf(ck - x));
            }
        }
        return best;
    }

    struct StateHash
    {
        std::size_t operator()(const std::vector<int>& v) const noexcept
        {
            std::uint64_t h = v.size();
            for (int x : v)
                h = Mix(h + static_cast<std::uint32_t>(x));
            return static_cast<std::size_t>(h);
        }
    };

    const std::vector<double>& mLnf;
    std::unordered_map<std::vector<int>, double, StateHash> mVertexMemo;
    long mBudget = 0;
    std::size_t mBoundOnlyLines = std::numeric_limits<std::size_t>::max();
    std::vector<int> mCells;
    std::vector<double> mDist;
    std::vector<int> mPred;
    std::vector<std::pair<int, int>> mCycle;
};

// The network walk of one test; the workspace bounds its stores.
class Network
{
public:
    Network(const std::vector<int>& rows, const std::vector<int>& cols, const std::vector<double>& lnf, int ldkey,
            int ldstp, double expect, double percnt, double emin)
        : mRows(rows),
          mCols(cols),
          mLnf(lnf),
          mLdkey(ldkey),
          mLdstp(ldstp),
          mExpect(expect),
          mPercnt(percnt),
          mEmin(emin)
    {
        // The stores grow as nodes and paths arrive, up to LDKEY nodes and
        // LDSTP past paths per stage and 2 LDKEY daughters per stage.

        // Key multipliers over the ascending row totals.
        const std::size_t nr = mRows.size();
        mMult.assign(nr + 1, 1);
        for (std::size_t i = 0; i < nr; ++i) {
            // Checked products: the largest key, mMult[nr] - 1, must be an int.
            int width = 0;
            if (__builtin_add_overflow(mRows[i], 1, &width) || __builtin_mul_overflow(mMult[i], width, &mMult[i + 1]))
                prterr(kKeyOverflow);
        }
    }

    // PRE for the observed path length obs (tolerance included) and the
    // log denominator den.
    double Run(double obs, double den)
    {
        mObs = obs;
        mDen = den;
        double pre = 0.0;
        const int nStages = static_cast<int>(mCols.size());
        int cur = 0;
        StoreInit(cur);
        Insert(cur, Key(mRows), 0.0, 1.0);
        for (int k = 0; k < nStages; ++k) {
            const int nxt = 1 - cur;
            StoreInit(nxt);
            mDaughterIndex.Clear();
            mDaughters.clear();
            for (std::size_t node = 0; node < mStage[cur].keys.size(); ++node)
                ExpandNode(cur, nxt, static_cast<int>(node), k, pre);
            cur = nxt;
        }
        return pre;
    }

private:
    void StoreInit(int half)
    {
        Stage& st = mStage[half];
        st.keys.clear();
        st.heads.clear();
        st.nodeIndex.Clear();
        st.value.clear();
        st.freq.clear();
        st.next.clear();
        st.pathIndex.Clear();
    }

    int Key(const std::vector<int>& remSorted) const
    {
        long long key = 0;
        for (std::size_t i = 0; i < remSorted.size(); ++i)
            key += static_cast<long long>(mMult[i]) * remSorted[i];
        return static_cast<int>(key);
    }

    std::vector<int> Decode(int key) const
    {
        std::vector<int> rem(mRows.size());
        for (std::size_t i = 0; i < mRows.size(); ++i)
            rem[i] = (key / mMult[i]) % (mRows[i] + 1);
        return rem;
    }

    // Adds a past path of length q with frequency freq to the node key of a
    // stage: at most LDKEY nodes and LDSTP distinct lengths per stage, lengths
    // within the tolerance merged.
    void Insert(int half, int key, double q, double freq)
    {
        Stage& st = mStage[half];
        int node = st.nodeIndex.Find(key);
        if (node < 0) {
            if (st.keys.size() >= static_cast<std::size_t>(mLdkey))
                prterr(kLdkeyTooSmall);
            node = static_cast<int>(st.keys.size());
            st.keys.push_back(key);
            st.heads.push_back(-1);
            st.nodeIndex.Add(key, node);
        }
        // Lengths are bucketed by the tolerance: a stored length within the
        // tolerance of q sits in q's bucket or a neighbouring one.
        const long long bucket = static_cast<long long>(std::floor(q / kTolerance));
        int match = st.pathIndex.Find(PathKey{node, bucket});
        if (match < 0 || std::fabs(st.value[static_cast<std::size_t>(match)] - q) > kTolerance) {
            match = -1;
            for (const long long b : {bucket - 1, bucket + 1}) {
                const int other = st.pathIndex.Find(PathKey{node, b});
                if (other >= 0 && std::fabs(st.value[static_cast<std::size_t>(other)] - q) <= kTolerance) {
                    match = other;
                    break;
                }
            }
        }
        if (match >= 0) {
            st.freq[static_cast<std::size_t>(match)] += freq;
            return;
        }
        if (st.value.size() >= static_cast<std::size_t>(mLdstp))
            prterr("LDSTP is too small for this problem.\nTry increasing the size of the workspace.");
        const int idx = static_cast<int>(st.value.size());
        int& head = st.heads[static_cast<std::size_t>(node)];
        st.value.push_back(q);
        st.freq.push_back(freq);
        st.next.push_back(head);
        head = idx;
        st.pathIndex.Add(PathKey{node, bucket}, idx);
    }

    struct Daughter
    {
        double longest;  // largest remaining path length
        double shortest; // smallest remaining path length
        double total;    // ln of the summed probability weight of all completions
        double chi;      // chi-square threshold term, or kNoChiSquare
    };

    // Remaining path bounds, the log of the summed weight of all completions
    // and the chi-square term of the subtable with the remaining row totals
    // rem (zeros included) and the columns from stage first on.
    Daughter ComputeDaughter(const std::vector<int>& rem, int first)
    {
        std::vector<int> rows;
        for (int v : rem)
            if (v > 0)
                rows.push_back(v);
        const std::vector<int> cols(mCols.begin() + first, mCols.end());
        Daughter d{0.0, 0.0, 0.0, kNoChiSquare};
        if (rows.empty() || cols.empty())
            return d;
        std::vector<int> positiveCols;
        long long n = 0;
        double sumColLnf = 0.0;
        for (int c : cols) {
            n += c;
            sumColLnf += mLnf[static_cast<std::size_t>(c)];
            if (c > 0)
                positiveCols.push_back(c);
        }
        double sumRowLnf = 0.0;
        for (int r : rows)
            sumRowLnf += mLnf[static_cast<std::size_t>(r)];
        d.total = mLnf[static_cast<std::size_t>(n)] - sumRowLnf;
        // Path length of a completion: sum over its columns of ln c! - sum ln x!.
        d.longest = std::min(d.total, sumColLnf - mBounds.MinLnCells(rows, positiveCols));
        d.shortest = std::min(d.longest, sumColLnf - mBounds.MaxLnCells(rows, positiveCols));
        d.chi = ChiSquareTerm(rows, cols, n);
        return d;
    }

    double ChiSquareTerm(const std::vector<int>& rows, const std::vector<int>& cols, long long n) const
    {
        if (!(mExpect > 0.0))
            return kNoChiSquare;
        const int rmin = *std::min_element(rows.begin(), rows.end());
        const int cmin = *std::min_element(cols.begin(), cols.end());
        if (cmin <= 0 || !(static_cast<double>(rmin) * cmin > mEmin * static_cast<double>(n)))
            return kNoChiSquare;
        long long count = 0;
        for (int r : rows)
            for (int c : cols)
                if (static_cast<double>(r) * c >= static_cast<double>(n) * mExpect)
                    ++count;
        const double r = static_cast<double>(rows.size());
        const double k = static_cast<double>(cols.size());
        if (!(100.0 * static_cast<double>(count) >= r * k * mPercnt))
            return kNoChiSquare;
        double sr = 0.0, sc = 0.0;
        for (int v : rows)
            sr += mLnf[static_cast<std::size_t>(v)] - mLnf[static_cast<std::size_t>(v - 1)];
        for (int v : cols)
            sc += mLnf[static_cast<std::size_t>(v)] - mLnf[static_cast<std::size_t>(v - 1)];
        const double T = (k - 1.0) * sr + (r - 1.0) * sc + (r - 1.0) * (k - 1.0) * kLn2Pi -
                         (r * k - 1.0) * (mLnf[static_cast<std::size_t>(n)] - mLnf[static_cast<std::size_t>(n - 1)]);
        return -2.0 * (mObs - mDen) - T;
    }

    const Daughter& LookupDaughter(const std::vector<int>& remSorted, int key, int first, double& dof)
    {
        int idx = mDaughterIndex.Find(key);
        if (idx < 0) {
            if (mDaughters.size() >= 2 * static_cast<std::size_t>(mLdkey))
                prterr(kLdkeyTooSmall);
            idx = static_cast<int>(mDaughters.size());
            mDaughters.push_back(ComputeDaughter(remSorted, first));
            mDaughterIndex.Add(key, idx);
        }
        int nonZero = 0;
        for (int v : remSorted)
            nonZero += v > 0 ? 1 : 0;
        dof = static_cast<double>(nonZero - 1) * static_cast<double>(static_cast<int>(mCols.size()) - first - 1);
        return mDaughters[static_cast<std::size_t>(idx)];
    }

    // Gathers the past paths of the node about to be expanded, ascending by
    // length, with running sums of
    // freq * exp(length - shortest length) in extended precision.
    void CollectPaths(int half, int link)
    {
        const Stage& store = mStage[half];
        std::vector<std::pair<double, double>>& paths = mNodePaths;
        paths.clear();
        for (; link >= 0; link = store.next[static_cast<std::size_t>(link)])
            paths.emplace_back(store.value[static_cast<std::size_t>(link)], store.freq[static_cast<std::size_t>(link)]);
        std::sort(paths.begin(), paths.end());
        mNodeValue.clear();
        mNodeFreq.clear();
        for (const auto& [value, freq] : paths) {
            mNodeValue.push_back(value);
            mNodeFreq.push_back(freq);
        }
        mNodeCum.assign(mNodeValue.size() + 1, 0.0L);
        // Beyond this spread the scaled terms could overflow; sum path by path.
        mNodeSummed = !mNodeValue.empty() && mNodeValue.back() - mNodeValue.front() < 8000.0;
        if (!mNodeSummed)
            return;
        const bool bDoubleRange = mNodeValue.back() - mNodeValue.front() < 700.0;
        for (std::size_t i = 0; i < mNodeValue.size(); ++i) {
            const double spread = mNodeValue[i] - mNodeValue[0];
            const long double scaled =
                bDoubleRange ? static_cast<long double>(std::exp(spread)) : std::exp(static_cast<long double>(spread));
            mNodeCum[i + 1] = mNodeCum[i] + static_cast<long double>(mNodeFreq[i]) * scaled;
        }
    }

    // Passes the collected past paths through one daughter: q is a path
    // length after this stage's step.
    void VisitPaths(const Daughter& d, double increment, double weight, int nextHalf, int daughterKey, bool terminal,
                    double dof, double& pre)
    {
        const double obs3 = mObs - d.longest;
        const double obs2 = mObs - d.shortest;
        const double dterm = d.total - mDen;
        // Paths whose every completion is at most as probable as the observed
        // table form a prefix of the ascending lengths and count in full.
        const std::size_t np = mNodeValue.size();
        std::size_t i = static_cast<std::size_t>(std::partition_point(mNodeValue.begin(), mNodeValue.end(),
                                                                      [&](double v) { return v + increment <= obs3; }) -
                                                 mNodeValue.begin());
        if (i > 0) {
            if (mNodeSummed)
                pre += static_cast<double>(static_cast<long double>(weight) * mNodeCum[i] *
                                           std::exp(static_cast<long double>(mNodeValue[0] + increment + dterm)));
            else
                for (std::size_t m = 0; m < i; ++m)
                    pre += mNodeFreq[m] * weight * std::exp(mNodeValue[m] + increment + dterm);
        }
        if (terminal)
            return;
        // Paths with completions on both sides of the observed table go on to
        // the next stage or take the chi-square shortcut; the rest (every
        // completion more probable) drop out.
        for (; i < np; ++i) {
            const double q = mNodeValue[i] + increment;
            if (!(q < obs2))
                break;
            const double freq = mNodeFreq[i] * weight;
            if (d.chi != kNoChiSquare)
                pre += freq * std::exp(q + dterm) * ChiSquareTail((d.chi + 2.0 * (q + dterm)) / 2.0, dof);
            else
                Insert(nextHalf, daughterKey, q, freq);
        }
    }

    // Every way of placing the column total of stage k over the remaining
    // rows of the node; rows with equal totals take non-increasing counts, and
    // the number of distinct arrangements is the daughter's weight.
    void ExpandNode(int cur, int nxt, int node, int k, double& pre)
    {
        const std::size_t n = static_cast<std::size_t>(node);
        const std::vector<int> rem = Decode(mStage[cur].keys[n]);
        CollectPaths(cur, mStage[cur].heads[n]);
        const int ck = mCols[static_cast<std::size_t>(k)];
        const bool terminal = k + 1 == static_cast<int>(mCols.size());
        const std::size_t nr = rem.size();
        std::vector<int> y(nr, 0);
        std::vector<long long> capAfter(nr + 1, 0);
        for (std::size_t i = nr; i-- > 0;)
            capAfter[i] = capAfter[i + 1] + rem[i];

        auto leaf = [&]() {
            double inc = mLnf[static_cast<std::size_t>(ck)];
            for (std::size_t i = 0; i < nr; ++i)
                inc -= mLnf[static_cast<std::size_t>(y[i])];
            // Arrangements: per group of equal remaining totals, g! / prod(m_v!).
            double weight = 1.0;
            std::size_t i = 0;
            while (i < nr) {
                std::size_t j = i;
                while (j < nr && rem[j] == rem[i])
                    ++j;
                if (j - i > 1) {
                    double lw = mLnf[j - i];
                    std::size_t a = i;
                    while (a < j) {
                        std::size_t b = a;
                        while (b < j && y[b] == y[a])
                            ++b;
                        lw -= mLnf[b - a];
                        a = b;
                    }
                    weight *= std::round(std::exp(lw));
                }
                i = j;
            }
            std::vector<int>& dau = mDaughterRem;
            dau.resize(nr);
            for (std::size_t t = 0; t < nr; ++t)
                dau[t] = rem[t] - y[t];
            std::sort(dau.begin(), dau.end());
            const int dkey = Key(dau);
            double dof = 0.0;
            const Daughter& d = LookupDaughter(dau, dkey, k + 1, dof);
            VisitPaths(d, inc, weight, nxt, dkey, terminal, dof, pre);
        };

        // Depth-first enumeration of the column's placements.
        auto place = [&](auto&& self, std::size_t i, int left) -> void {
            if (i == nr) {
                if (left == 0)
                    leaf();
                return;
            }
            if (capAfter[i + 1] < left - rem[i])
                return;
            int hi = std::min(rem[i], left);
            if (i > 0 && rem[i] == rem[i - 1])
                hi = std::min(hi, y[i - 1]);
            const int lo = static_cast<int>(std::max<long long>(0, left - capAfter[i + 1]));
            for (int v = hi; v >= lo; --v) {
                y[i] = v;
                self(self, i + 1, left - v);
            }
            y[i] = 0;
        };
        place(place, 0, ck);
    }

    std::vector<int> mRows;
    std::vector<int> mCols;
    const std::vector<double>& mLnf;
    int mLdkey;
    int mLdstp;
    double mExpect, mPercnt, mEmin;
    double mObs = 0.0, mDen = 0.0;
    PathBounds mBounds{mLnf};
    std::vector<int> mMult;
    // The nodes of one stage in order of arrival, each with its list of
    // past path lengths (head in heads, linked by next) and their
    // frequencies; hash indexes by node key and by node and tolerance bucket.
    struct Stage
    {
        std::vector<int> keys, heads;
        FlatIndex<int, IntKeyHash> nodeIndex;
        std::vector<double> value, freq;
        std::vector<int> next;
        FlatIndex<PathKey, PathKeyHash> pathIndex;
    };
    Stage mStage[2];

    // Daughters of the current stage, by key.
    FlatIndex<int, IntKeyHash> mDaughterIndex;
    std::vector<Daughter> mDaughters;
    std::vector<std::pair<double, double>> mNodePaths; // scratch of CollectPaths
    std::vector<double> mNodeValue, mNodeFreq;
    std::vector<long double> mNodeCum;
    bool mNodeSummed = false;
    std::vector<int> mDaughterRem; // scratch of ExpandNode
};
} // namespace

void fexact(int NROW, int NCOL, int const* TABLE, int LDTABL, double expect, double percnt, double emin, double* PRT,
            double* PRE, int workspace, int mult)
{
    std::lock_guard<std::mutex> lock(sFisherExactMutex);

    if (LDTABL < NROW)
        prterr("The number of rows must be less than or equal to LDTABL.");

    // Totals, checked before anything is sized from them.
    long long total = 0;
    std::vector<long long> rowTot(static_cast<std::size_t>(std::max(NROW, 0)), 0);
    std::vector<long long> colTot(static_cast<std::size_t>(std::max(NCOL, 0)), 0);
    for (int j = 0; j < NCOL; ++j) {
        for (int i = 0; i < NROW; ++i) {
            const int v =
                TABLE[static_cast<std::size_t>(i) + static_cast<std::size_t>(j) * static_cast<std::size_t>(LDTABL)];
            if (v < 0)
                prterr("All elements of TABLE may not be negative.");
            if (__builtin_add_overflow(rowTot[static_cast<std::size_t>(i)], v, &rowTot[static_cast<std::size_t>(i)]) ||
                __builtin_add_overflow(colTot[static_cast<std::size_t>(j)], v, &colTot[static_cast<std::size_t>(j)]) ||
                __builtin_add_overflow(total, v, &total))
                prterr(kKeyOverflow);
        }
    }
    if (total == 0)
        prterr("All elements of TABLE are zero.\nPRT and PRE are set to missing values.");
    if (NCOL < 2)
        prterr("NCOL must be at least 2");
    if (total >= INT_MAX)
        prterr(kKeyOverflow);

    // Store sizes from the caller's workspace, as large as it is: the stores
    // grow as nodes and paths arrive, so the workspace bounds them and
    // allocates nothing itself. Both fit an int: LDSTP = mult LDKEY is below
    // the workspace. A multiplier of 0 or below leaves no path slot, so the
    // first path to store reports LDSTP as too small.
    const long long ws = std::max(workspace, 0);
    const long long even = 2 * (ws / 2);
    const long long ldkey = even / (18 + 10 * static_cast<long long>(mult)) - 1;
    if (ldkey < 1)
        prterr(kLdkeyTooSmall);
    const long long ldstp = std::max(0LL, static_cast<long long>(mult) * ldkey);

    // Log-factorials ln 0! ... ln N!.
    std::vector<double> lnf(static_cast<std::size_t>(total) + 1, 0.0);
    if (total >= 2)
        lnf[2] = 0.6931471805599453;
    for (long long i = 3; i <= total; i += 2) {
        lnf[static_cast<std::size_t>(i)] = lnf[static_cast<std::size_t>(i - 1)] + std::log(static_cast<double>(i));
        const long long j = i + 1;
        if (j <= total)
            lnf[static_cast<std::size_t>(j)] = lnf[static_cast<std::size_t>(i)] + lnf[2] +
                                               lnf[static_cast<std::size_t>(j / 2)] -
                                               lnf[static_cast<std::size_t>(j / 2 - 1)];
    }

    // The shorter side gives the network's rows, the longer side its stages
    // (rows on a tie); both ascending. Zero totals stay: they decide where the
    // chi-square shortcut of the hybrid mode may start.
    std::vector<int> rows, cols;
    for (long long v : rowTot)
        rows.push_back(static_cast<int>(v));
    for (long long v : colTot)
        cols.push_back(static_cast<int>(v));
    if (rows.size() > cols.size())
        std::swap(rows, cols);
    std::sort(rows.begin(), rows.end());
    std::sort(cols.begin(), cols.end());

    // Observed path length (over the stages) and the denominator (over the rows).
    double sumCells = 0.0;
    for (int j = 0; j < NCOL; ++j)
        for (int i = 0; i < NROW; ++i)
            sumCells += lnf[static_cast<std::size_t>(
                TABLE[static_cast<std::size_t>(i) + static_cast<std::size_t>(j) * static_cast<std::size_t>(LDTABL)])];
    double obs = kTolerance - sumCells;
    for (int c : cols)
        obs += lnf[static_cast<std::size_t>(c)];
    double den = lnf[static_cast<std::size_t>(total)];
    for (int r : rows)
        den -= lnf[static_cast<std::size_t>(r)];
    *PRT = std::exp(obs - den);

    const auto positive = [](const std::vector<int>& v) {
        return std::count_if(v.begin(), v.end(), [](int x) { return x > 0; });
    };
    if (positive(rows) <= 1 || positive(cols) <= 1) {
        *PRE = 1.0; // a single table has these margins
        return;
    }

    Network net(rows, cols, lnf, static_cast<int>(ldkey), static_cast<int>(ldstp), expect, percnt, emin);
    *PRE = net.Run(obs, den);
}
