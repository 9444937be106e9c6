#include "nc/mat/fexact.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <vector>

#include "nc/util/NCError.h"

namespace
{
std::mutex sFisherExactMutex;

// Path lengths within this distance are the same length.
constexpr double kTolerance = 3.45254e-7;
constexpr int kEmptyKey = -9999;
constexpr double kNoChiSquare = -9876.0;
constexpr double kLn2Pi = 1.8378770664093456;
// Upper bound of the workspace (int units) that a caller can ask for.
constexpr long long kMaxWorkspace = 1LL << 25;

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

// ACM 291: ln Gamma(x).
double alogam(double x)
{
    if (x < 0.0)
        return 0.0;
    double y = x;
    double f = 0.0;
    if (y < 7.0)
    {
        f = y;
        y += 1.0;
        while (y < 7.0)
        {
            f *= y;
            y += 1.0;
        }
        f = -std::log(f);
    }
    const double z = 1.0 / (y * y);
    return f + (y - 0.5) * std::log(y) - y + 0.918938533204673 +
           (((-0.000595238095238 * z + 0.000793650793651) * z - 0.002777777777778) * z +
            0.083333333333333) /
               y;
}

// AS 147: incomplete gamma integral by its series.
double gammds(double y, double a)
{
    if (y <= 0.0 || a <= 0.0)
        return 0.0;
    const double f = std::exp(a * std::log(y) - alogam(a + 1.0) - y);
    if (f == 0.0)
        return 0.0;
    double c = 1.0;
    double sum = 1.0;
    double aa = a;
    do
    {
        aa += 1.0;
        c = c * y / aa;
        sum += c;
    } while (c > 1e-6 * sum);
    return f * sum;
}

// The stores of one test, sized from the workspace.
class Network
{
public:
    Network(const std::vector<int>& rows, const std::vector<int>& cols, const std::vector<double>& lnf,
            int ldkey, int ldstp, double expect, double percnt, double emin)
        : mRows(rows), mCols(cols), mLnf(lnf), mLdkey(ldkey), mLdstp(ldstp), mExpect(expect),
          mPercnt(percnt), mEmin(emin)
    {
        const std::size_t k = static_cast<std::size_t>(ldkey);
        const std::size_t s = static_cast<std::size_t>(ldstp);
        mKeys.assign(2 * k, kEmptyKey);
        mHeads.assign(2 * k, -1);
        mPathValue.assign(2 * s, 0.0);
        mPathFreq.assign(2 * s, 0.0);
        mPathLeft.assign(2 * s, -1);
        mPathRight.assign(2 * s, -1);
        mDaughterKeys.assign(2 * k, kEmptyKey);
        mDaughterLongest.assign(2 * k, 0.0);
        mDaughterShortest.assign(2 * k, 0.0);
        mDaughterChi.assign(2 * k, 0.0);
        mDaughterTotal.assign(2 * k, 0.0);

        // Key multipliers over the ascending row totals.
        const std::size_t nr = mRows.size();
        mMult.assign(nr + 1, 1);
        for (std::size_t i = 0; i < nr; ++i)
        {
            // Checked products: the largest key, mMult[nr] - 1, must be an int.
            int width = 0;
            if (__builtin_add_overflow(mRows[i], 1, &width) ||
                __builtin_mul_overflow(mMult[i], width, &mMult[i + 1]))
                prterr(kKeyOverflow);
        }
    }

    // PRE for the observed path length obs (tolerance included) and the
    // log denominator den.
    double Run(double obs, double den, double prt)
    {
        mObs = obs;
        mDen = den;
        mLnPrt = std::log(prt);
        double pre = 0.0;
        const int nStages = static_cast<int>(mCols.size());
        int cur = 0;
        StoreInit(cur);
        Insert(cur, Key(mRows), 0.0, 1.0);
        for (int k = 0; k < nStages; ++k)
        {
            const int nxt = 1 - cur;
            StoreInit(nxt);
            std::fill(mDaughterKeys.begin(), mDaughterKeys.end(), kEmptyKey);
            for (int slot = 0; slot < mLdkey; ++slot)
            {
                const int key = mKeys[Index(cur, slot)];
                if (key == kEmptyKey)
                    continue;
                ExpandNode(cur, nxt, slot, key, k, pre);
            }
            cur = nxt;
        }
        return pre;
    }

private:
    std::size_t Index(int half, int slot) const
    {
        return static_cast<std::size_t>(half) * static_cast<std::size_t>(mLdkey) + static_cast<std::size_t>(slot);
    }

    void StoreInit(int half)
    {
        for (int s = 0; s < mLdkey; ++s)
        {
            mKeys[Index(half, s)] = kEmptyKey;
            mHeads[Index(half, s)] = -1;
        }
        mStoreUsed[half] = 0;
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
    // stage: nodes are hashed by key, their past paths kept in a search tree
    // by length, lengths within the tolerance merged.
    void Insert(int half, int key, double q, double freq)
    {
        int slot = key % mLdkey;
        int probes = 0;
        while (mKeys[Index(half, slot)] != kEmptyKey && mKeys[Index(half, slot)] != key)
        {
            if (++probes >= mLdkey)
                prterr(kLdkeyTooSmall);
            slot = (slot + 1) % mLdkey;
        }
        mKeys[Index(half, slot)] = key;
        int* link = &mHeads[Index(half, slot)];
        const std::size_t base = static_cast<std::size_t>(half) * static_cast<std::size_t>(mLdstp);
        while (*link >= 0)
        {
            const std::size_t e = base + static_cast<std::size_t>(*link);
            const double v = mPathValue[e];
            if (std::fabs(v - q) <= kTolerance)
            {
                mPathFreq[e] += freq;
                return;
            }
            link = q < v ? &mPathLeft[e] : &mPathRight[e];
        }
        if (mStoreUsed[half] >= mLdstp)
            prterr("LDSTP is too small for this problem.\nTry increasing the size of the workspace.");
        const int idx = mStoreUsed[half]++;
        const std::size_t e = base + static_cast<std::size_t>(idx);
        mPathValue[e] = q;
        mPathFreq[e] = freq;
        mPathLeft[e] = -1;
        mPathRight[e] = -1;
        *link = idx;
    }

    struct Daughter
    {
        double longest;  // largest remaining path length
        double shortest; // smallest remaining path length
        double total;    // ln of the summed probability weight of all completions
        double chi;      // chi-square threshold term, or kNoChiSquare
    };

    // Smallest sum of ln x! over nonnegative integers x_i <= caps_i summing to
    // amount (as even a spread as the caps allow).
    double EvenSpread(int amount, std::vector<int> caps) const
    {
        std::sort(caps.begin(), caps.end());
        double sum = 0.0;
        int left = amount;
        int cnt = static_cast<int>(caps.size());
        for (std::size_t i = 0; i < caps.size(); ++i, --cnt)
        {
            if (static_cast<long long>(caps[i]) * cnt <= left)
            {
                sum += mLnf[static_cast<std::size_t>(caps[i])];
                left -= caps[i];
                continue;
            }
            const int q = left / cnt;
            const int r = left % cnt;
            sum += r * mLnf[static_cast<std::size_t>(q + 1)] + (cnt - r) * mLnf[static_cast<std::size_t>(q)];
            return sum;
        }
        return sum;
    }

    // Largest sum of ln x! under the same constraints (filling the largest caps first).
    double Concentrate(int amount, std::vector<int> caps) const
    {
        std::sort(caps.begin(), caps.end(), [](int a, int b) { return a > b; });
        double sum = 0.0;
        int left = amount;
        for (int cap : caps)
        {
            if (left <= 0)
                break;
            const int x = std::min(cap, left);
            sum += mLnf[static_cast<std::size_t>(x)];
            left -= x;
        }
        return sum;
    }

    // Bounds of the remaining path lengths of a subtable with the (non-zero)
    // row totals rem and the columns from stage first on. Relaxing either the
    // row or the column totals gives valid bounds; the tighter of the two is used.
    Daughter ComputeDaughter(const std::vector<int>& rem, int first) const
    {
        std::vector<int> rows;
        for (int v : rem)
            if (v > 0)
                rows.push_back(v);
        std::vector<int> cols(mCols.begin() + first, mCols.end());
        Daughter d{0.0, 0.0, 0.0, kNoChiSquare};
        if (rows.empty() || cols.empty())
            return d;

        long long n = 0;
        double sumColLnf = 0.0;
        double sumRowLnf = 0.0;
        for (int c : cols)
        {
            n += c;
            sumColLnf += mLnf[static_cast<std::size_t>(c)];
        }
        for (int r : rows)
            sumRowLnf += mLnf[static_cast<std::size_t>(r)];
        d.total = mLnf[static_cast<std::size_t>(n)] - sumRowLnf;

        double minByCols = 0.0, maxByCols = 0.0, minByRows = 0.0, maxByRows = 0.0;
        for (int c : cols)
        {
            minByCols += EvenSpread(c, rows);
            maxByCols += Concentrate(c, rows);
        }
        for (int r : rows)
        {
            minByRows += EvenSpread(r, cols);
            maxByRows += Concentrate(r, cols);
        }
        // Path length of a completion: sum over its columns of ln c! - sum ln x!.
        d.longest = sumColLnf - std::max(minByCols, minByRows);
        d.shortest = sumColLnf - std::min(maxByCols, maxByRows);
        if (d.longest < d.shortest)
            d.longest = d.shortest; // single completion: rounding only
        if (rows.size() == 1 || cols.size() == 1)
            d.longest = d.shortest = d.total; // exactly one completion

        d.chi = ChiSquareTerm(rows, cols, n);
        return d;
    }

    double ChiSquareTerm(const std::vector<int>& rows, const std::vector<int>& cols, long long n) const
    {
        if (!(mExpect > 0.0))
            return kNoChiSquare;
        const int rmin = *std::min_element(rows.begin(), rows.end());
        const int cmin = *std::min_element(cols.begin(), cols.end());
        if (!(static_cast<double>(rmin) * cmin > mEmin * static_cast<double>(n)))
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
        return -2.0 * mLnPrt - T;
    }

    const Daughter& LookupDaughter(const std::vector<int>& remSorted, int key, int first, double& dof)
    {
        const int size = 2 * mLdkey;
        int slot = key % size;
        int probes = 0;
        while (mDaughterKeys[static_cast<std::size_t>(slot)] != kEmptyKey &&
               mDaughterKeys[static_cast<std::size_t>(slot)] != key)
        {
            if (++probes >= size)
                prterr(kLdkeyTooSmall);
            slot = (slot + 1) % size;
        }
        const std::size_t s = static_cast<std::size_t>(slot);
        if (mDaughterKeys[s] == kEmptyKey)
        {
            const Daughter d = ComputeDaughter(remSorted, first);
            mDaughterKeys[s] = key;
            mDaughterLongest[s] = d.longest;
            mDaughterShortest[s] = d.shortest;
            mDaughterChi[s] = d.chi;
            mDaughterTotal[s] = d.total;
        }
        int nonZero = 0;
        for (int v : remSorted)
            nonZero += v > 0 ? 1 : 0;
        dof = static_cast<double>(nonZero - 1) * static_cast<double>(static_cast<int>(mCols.size()) - first - 1);
        mCurrent = Daughter{mDaughterLongest[s], mDaughterShortest[s], mDaughterTotal[s], mDaughterChi[s]};
        return mCurrent;
    }

    // Walks the past paths of one node for one daughter.
    void VisitPaths(int half, int link, const Daughter& d, double increment, double weight,
                    int nextHalf, int daughterKey, bool terminal, double dof, double& pre)
    {
        const std::size_t base = static_cast<std::size_t>(half) * static_cast<std::size_t>(mLdstp);
        // Iterative in-order walk of the tree.
        std::vector<int>& stack = mWalkStack;
        stack.clear();
        while (link >= 0 || !stack.empty())
        {
            while (link >= 0)
            {
                stack.push_back(link);
                link = mPathLeft[base + static_cast<std::size_t>(link)];
            }
            link = stack.back();
            stack.pop_back();
            const std::size_t e = base + static_cast<std::size_t>(link);
            const double q = mPathValue[e] + increment;
            const double freq = mPathFreq[e] * weight;
            const double obs3 = mObs - d.longest;
            const double obs2 = mObs - d.shortest;
            const double dterm = d.total - mDen;
            if (q <= obs3)
                pre += freq * std::exp(q + dterm);
            else if (q < obs2 && !terminal)
            {
                if (d.chi != kNoChiSquare)
                {
                    const double x = (d.chi + 2.0 * (q + dterm)) / 2.0;
                    const double P = x <= 0.0 ? 1.0 : 1.0 - gammds(x, dof / 2.0);
                    pre += freq * std::exp(q + dterm) * P;
                }
                else
                    Insert(nextHalf, daughterKey, q, freq);
            }
            link = mPathRight[e];
        }
    }

    // Every way of placing the column total of stage k over the remaining
    // rows of the node; rows with equal totals take non-increasing counts, and
    // the number of distinct arrangements is the daughter's weight.
    void ExpandNode(int cur, int nxt, int slot, int key, int k, double& pre)
    {
        const std::vector<int> rem = Decode(key);
        const int head = mHeads[Index(cur, slot)];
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
            while (i < nr)
            {
                std::size_t j = i;
                while (j < nr && rem[j] == rem[i])
                    ++j;
                if (j - i > 1)
                {
                    double lw = mLnf[j - i];
                    std::size_t a = i;
                    while (a < j)
                    {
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
            VisitPaths(cur, head, d, inc, weight, nxt, dkey, terminal, dof, pre);
        };

        // Depth-first enumeration of the column's placements.
        auto place = [&](auto&& self, std::size_t i, int left) -> void {
            if (i == nr)
            {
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
            for (int v = hi; v >= lo; --v)
            {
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
    double mObs = 0.0, mDen = 0.0, mLnPrt = 0.0;
    std::vector<int> mMult;
    std::vector<int> mKeys, mHeads;
    std::vector<double> mPathValue, mPathFreq;
    std::vector<int> mPathLeft, mPathRight;
    int mStoreUsed[2] = {0, 0};
    std::vector<int> mDaughterKeys;
    std::vector<double> mDaughterLongest, mDaughterShortest, mDaughterChi, mDaughterTotal;
    Daughter mCurrent{};
    std::vector<int> mWalkStack;   // scratch of VisitPaths
    std::vector<int> mDaughterRem; // scratch of ExpandNode
};
} // namespace

void fexact(int NROW, int NCOL, int const* TABLE, int LDTABL, double expect, double percnt,
            double emin, double* PRT, double* PRE, int workspace, int mult)
{
    std::lock_guard<std::mutex> lock(sFisherExactMutex);

    if (LDTABL < NROW)
        prterr("The number of rows must be less than or equal to LDTABL.");

    // Totals, checked before anything is sized from them.
    long long total = 0;
    std::vector<long long> rowTot(static_cast<std::size_t>(std::max(NROW, 0)), 0);
    std::vector<long long> colTot(static_cast<std::size_t>(std::max(NCOL, 0)), 0);
    for (int j = 0; j < NCOL; ++j)
    {
        for (int i = 0; i < NROW; ++i)
        {
            const int v = TABLE[static_cast<std::size_t>(i) + static_cast<std::size_t>(j) * static_cast<std::size_t>(LDTABL)];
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

    // Store sizes from the caller's workspace, bounded before allocating.
    if (mult < 1)
        mult = 1;
    const long long ws = std::min<long long>(std::max(workspace, 0), kMaxWorkspace);
    const long long even = 2 * (ws / 2);
    const long long ldkey = even / (18 + 10 * static_cast<long long>(mult)) - 1;
    if (ldkey < 1)
        prterr(kLdkeyTooSmall);
    const long long ldstp = static_cast<long long>(mult) * ldkey;
    if (total + 1 > even)
        prterr("The table total is too large for the workspace.\nTry increasing the size of the workspace.");

    // Log-factorials ln 0! ... ln N!.
    std::vector<double> lnf(static_cast<std::size_t>(total) + 1, 0.0);
    if (total >= 2)
        lnf[2] = 0.6931471805599453;
    for (long long i = 3; i <= total; i += 2)
    {
        lnf[static_cast<std::size_t>(i)] = lnf[static_cast<std::size_t>(i - 1)] + std::log(static_cast<double>(i));
        const long long j = i + 1;
        if (j <= total)
            lnf[static_cast<std::size_t>(j)] = lnf[static_cast<std::size_t>(i)] + lnf[2] +
                                               lnf[static_cast<std::size_t>(j / 2)] -
                                               lnf[static_cast<std::size_t>(j / 2 - 1)];
    }

    // Zero totals take no part; the shorter side gives the network's rows,
    // the longer side its stages.
    std::vector<int> rows, cols;
    for (long long v : rowTot)
        if (v > 0)
            rows.push_back(static_cast<int>(v));
    for (long long v : colTot)
        if (v > 0)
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
    *PRT = std::exp(obs - kTolerance - den);

    if (rows.size() <= 1)
    {
        *PRE = 1.0; // a single table has these margins
        return;
    }

    Network net(rows, cols, lnf, static_cast<int>(ldkey), static_cast<int>(ldstp), expect, percnt, emin);
    *PRE = net.Run(obs, den, *PRT);
}
