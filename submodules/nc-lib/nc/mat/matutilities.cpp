#include "nc/mat/matutilities.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include <omp.h>

#include "dvstream/MD5.h"
#include "nc/mat/Cholesky.h"
#include "nc/mat/DataVectorUtilities.h"
#include "nc/mat/SystemMemory.h"
#include "nc/util/MissingValue.h"
#include "utl/DvSystemInfo.h"
#include "nc/util/NCError.h"
#include "utl/Exception.h"
#include "utl/Precondition.h"

namespace NCMatUtilities
{
namespace
{
using NCMissing::kMis;
using NCMissing::kMisDouble;
// The dense baseline's n x n matrices of doubles held at its peak: the
// penalty K, the weights W, the system M and the Cholesky factor being
// inverted, with the inversion's work copy and result.
constexpr long double kDenseBaselineMatrices = 6.0L;

double Weight(double y, double z, double p)
{
    if (y > z)
        return p;
    if (y < z)
        return 1.0 - p;
    return 0.0;
}
} // namespace

// ---- asymmetric least squares ----------------------------------------------------------

void CalcW(const NCSparseVector<double>& y, const NCSparseVector<double>& z, NCSparseVector<double>& w, double p)
{
    for (int k = y.size(); k >= 1; --k)
        w(k, y.IsMisVal(k) ? 0.0 : Weight(y[k], z[k], p));
}

void CalcW(const NCDataVector<double>& y, const NCDataVector<double>& z, NCDataMatrix<double>& W,
           NCDataVector<double>& w, double p)
{
    for (int k = y.Size(); k >= 1; --k) {
        const double yk = y[k];
        const double wk = yk == kMisDouble ? 0.0 : Weight(yk, z[k], p);
        w(k, wk);
        W(k, k, wk);
    }
}

namespace
{
ExceptionMessage SingularBaselineMessage()
{
    return ExceptionMessage(
        "The baseline cannot be computed: the weighted smoothing system is singular (too few usable values).");
}
} // namespace

NCSparseVector<double> AsLS(const NCDataVector<float>& y, unsigned long lambda, double p)
{
    const int n = y.Size();
    NCSparseVector<double> ys(y);
    ys.TreatMissingAs(0.0);

    NCSparseVector<double> z(n, 0.0), w(n, 0.0), w_old(n, 0.0), dw(n, 0.0), rhs(n, 0.0);
    NCSparseMatrix<double> H = NCSparseMatrix<double>::GetHWMatrix(n);
    H *= static_cast<double>(lambda);

    for (int iter = 0; iter < 11; ++iter) {
        w.swap(w_old);
        CalcW(ys, z, w, p);
        // Without any weight the penalised system is singular: nothing more
        // can be learnt from the signal. A signal without usable values has
        // no baseline; otherwise the last curve already meets the signal.
        if (w.NumElements() == 0) {
            if (iter == 0)
                return NCSparseVector<double>(n, kMisDouble);
            break;
        }
        // The penalty leaves straight lines free: one weighted point fixes
        // none of them, and rounding would pick an arbitrary line.
        if (iter == 0 && lambda > 0 && n >= 3 && w.NumElements() == 1)
            throw NCError(SingularBaselineMessage());
        dw = w - w_old;
        rhs += dw.DotMultiplication(ys);
        H.AddDiagVector(dw);
        // Too few usable values (or a penalty of 0 beside zero weights) leave
        // the system singular: its solution would be no baseline at all.
        try {
            H.SpSolve(z, rhs);
        } catch (const NCError&) {
            throw NCError(SingularBaselineMessage());
        }
        for (int k = n; k >= 1; --k)
            if (!std::isfinite(z[k]))
                throw NCError(ExceptionMessage("The baseline cannot be computed: the solution is not finite."));
    }
    return z;
}

namespace
{
// One row of the band elimination: its original number, its entries at
// columns c (slot c % 8) from the column being eliminated on (at most five),
// and the forward sum of its multipliers times the solution so far.
struct BandRow
{
    int orig = 0;
    double v[8] = {};
    double s = 0.0;
};

// The penalty's pattern (the second-difference D'D) at row r, column c of n.
double Pattern(int n, int r, int c)
{
    const int d = c - r;
    if (d == 0)
        return r == 1 || r == n ? 1.0 : (r == 2 || r == n - 1 ? 5.0 : 6.0);
    if (d == 1 || d == -1) {
        const int lo = std::min(r, c);
        return lo == 1 || lo == n - 1 ? -2.0 : -4.0;
    }
    return d == 2 || d == -2 ? 1.0 : 0.0;
}

bool Usable(double v)
{
    return std::isfinite(v) && v != kMisDouble;
}

// Solves (penalty + diagonal) x = b as SpSolve does on the sparse matrix of
// AsLS: the off-diagonal entries lambda times the pattern, the diagonal hd,
// b's entries as read there (1-based arrays). At step i the rows at
// positions i, i + 1 and i + 2 are the only ones with an entry in column i,
// and every row's entries lie in columns i .. i + 4: the largest entry of
// the column (the first of equal ones) becomes the pivot, the rows below it
// are eliminated in position order over the pivot row's nonzero entries, an
// exact 0 is no entry, and each multiplier joins its row's forward sum at
// once (the forward substitution adds them in column order too). Values
// that are not finite take the same arithmetic as on the sparse rows; the
// result is refused (false) when it is not finite, as AsLS refuses it, and
// where the sparse road differs (see AsLSBanded). U (5 (n + 1) values)
// receives the rows of the upper factor.
bool BandSolve(int n, double lam, const std::vector<double>& hd, const std::vector<double>& b, std::vector<double>& x,
               std::vector<double>& U)
{
    constexpr double kTol = 1.1920928955078125e-07;
    const double one = 1.0 * lam, four = -4.0 * lam;
    BandRow pool[3];
    BandRow* win[3] = {&pool[0], &pool[1], &pool[2]};
    auto load = [&](BandRow& row, int r) {
        row.orig = r;
        row.s = 0.0;
        for (double& v : row.v)
            v = 0.0;
        if (r >= 3 && r <= n - 2) {
            row.v[(r - 2) & 7] = one;
            row.v[(r - 1) & 7] = four;
            row.v[r & 7] = hd[static_cast<size_t>(r)];
            row.v[(r + 1) & 7] = four;
            row.v[(r + 2) & 7] = one;
            return;
        }
        for (int c = std::max(1, r - 2); c <= std::min(n, r + 2); ++c)
            row.v[c & 7] = c == r ? hd[static_cast<size_t>(r)] : Pattern(n, r, c) * lam;
    };
    // A value the sparse rows would keep as a missing mark, or one that is
    // not finite (from here on the band road leaves it to the sparse one).
    auto bad = [](double v) { return v == kMisDouble || !(std::fabs(v) <= DBL_MAX); };
    for (int q = 0; q < 3; ++q)
        load(*win[q], q + 1);
    for (int i = 1; i <= n; ++i) {
        const int cnt = std::min(3, n - i + 1);
        if (i < n) {
            // The first largest nonzero magnitude of column i.
            const double a0 = std::fabs(win[0]->v[i & 7]);
            const double a1 = std::fabs(win[1]->v[i & 7]);
            const double a2 = cnt > 2 ? std::fabs(win[2]->v[i & 7]) : 0.0;
            int t = 0;
            double m = a0 > 0.0 ? a0 : 0.0;
            t = a1 > m ? 1 : t;
            m = a1 > m ? a1 : m;
            t = a2 > m ? 2 : t;
            m = a2 > m ? a2 : m;
            if (!(m >= kTol))
                return false;
            std::swap(win[0], win[t]);
        }
        BandRow& piv = *win[0];
        const double xi = b[static_cast<size_t>(piv.orig)] - piv.s;
        x[static_cast<size_t>(i)] = xi;
        double* u = U.data() + static_cast<size_t>(i) * 5;
        for (int d = 0; d < 5 && i + d <= n; ++d)
            u[d] = piv.v[(i + d) & 7];
        if (i == n)
            break;
        const double p = piv.v[i & 7];
        for (int q = 1; q < cnt; ++q) {
            BandRow& row = *win[q];
            const double a = row.v[i & 7];
            if (a == 0.0)
                continue;
            const double f = a / p;
            if (bad(f))
                return false;
            if (f != 0.0)
                row.s += xi * f;
            row.v[i & 7] = 0.0;
            if (i + 4 <= n) {
                // All finite: a zero entry of the pivot row, which the sparse
                // row skips, leaves the value as it is here too.
                bool bBad = false;
                for (int d = 1; d <= 4; ++d) {
                    double& v = row.v[(i + d) & 7];
                    const double g = v - piv.v[(i + d) & 7] * f;
                    bBad = bBad || bad(g);
                    v = g == 0.0 ? 0.0 : g;
                }
                if (bBad)
                    return false;
                continue;
            }
            for (int d = 1; d <= 4 && i + d <= n; ++d) {
                const double pv = piv.v[(i + d) & 7];
                if (pv == 0.0)
                    continue;
                const double g = row.v[(i + d) & 7] - pv * f;
                if (bad(g))
                    return false;
                row.v[(i + d) & 7] = g == 0.0 ? 0.0 : g;
            }
        }
        BandRow* done = win[0];
        win[0] = win[1];
        win[1] = win[2];
        win[2] = done;
        if (i + 3 <= n)
            load(*done, i + 3);
    }
    bool bFinite = true;
    for (int k = n; k >= 1; --k) {
        const double* u = U.data() + static_cast<size_t>(k) * 5;
        const double d = u[0];
        if (d == 0.0)
            return false;
        double v = x[static_cast<size_t>(k)];
        if (k + 4 <= n && bFinite) {
            // Finite values: a zero entry, which the sparse row skips, changes
            // nothing here either.
            for (int j = 1; j <= 4; ++j)
                v = v - x[static_cast<size_t>(k + j)] * u[j];
        } else {
            for (int j = 1; j <= 4 && k + j <= n; ++j)
                if (u[j] != 0.0)
                    v = v - x[static_cast<size_t>(k + j)] * u[j];
        }
        const double r = v / d;
        x[static_cast<size_t>(k)] = r == 0.0 ? 0.0 : r;
        bFinite = bFinite && std::isfinite(r);
    }
    return bFinite;
}
} // namespace

bool AsLSBanded(const NCDataVector<float>& y, unsigned long lambda, double p, std::vector<double>& rZ)
{
    const int n = y.Size();
    const double lam = static_cast<double>(lambda);
    if (n < 5 || lambda == 0 || !Usable(p) || !Usable(1.0 - p) || !Usable(lam * 6.0))
        return false;
    std::vector<double> ys(static_cast<size_t>(n) + 1, 0.0);
    std::vector<unsigned char> missing(static_cast<size_t>(n) + 1, 0);
    for (int k = 1; k <= n; ++k) {
        if (y[k] == kMis)
            missing[static_cast<size_t>(k)] = 1;
        else
            ys[static_cast<size_t>(k)] = static_cast<double>(y[k]);
    }
    std::vector<double> z(static_cast<size_t>(n) + 1, 0.0), w(z), wOld(z), rhs(z), hd(z);
    std::vector<double> U(static_cast<size_t>(n + 1) * 5);
    for (int k = 1; k <= n; ++k)
        hd[static_cast<size_t>(k)] = Pattern(n, k, k) * lam;
    for (int iter = 0; iter < 11; ++iter) {
        w.swap(wOld);
        int nWeights = 0;
        for (int k = n; k >= 1; --k) {
            const size_t K = static_cast<size_t>(k);
            w[K] = missing[K] ? 0.0 : Weight(ys[K], z[K], p);
            nWeights += w[K] != 0.0 ? 1 : 0;
        }
        if (nWeights <= 1)
            return false; // no baseline, a stop, or a singular system: the sparse road says which
        for (int k = 1; k <= n; ++k) {
            const size_t K = static_cast<size_t>(k);
            const double dw = w[K] - wOld[K];
            if (dw == 0.0)
                continue;
            if (ys[K] != 0.0) {
                const double r = rhs[K] + dw * ys[K];
                if (r == kMisDouble)
                    return false;
                rhs[K] = r == 0.0 ? 0.0 : r;
            }
            const double h = hd[K] + dw;
            if (h == 0.0 || !Usable(h))
                return false;
            hd[K] = h;
        }
        if (!BandSolve(n, lam, hd, rhs, z, U))
            return false;
    }
    rZ.assign(z.begin() + 1, z.end());
    return true;
}

NCDataVector<float> AsLSValues(const NCDataVector<float>& y, unsigned long lambda, double p)
{
    std::vector<double> z;
    if (!AsLSBanded(y, lambda, p, z))
        return AsLS(y, lambda, p).GetNCFloatVector();
    NCDataVector<float> out(y.Size(), 0.0f);
    float* o = out.GetBuffer() + 1;
    for (int k = 0; k < y.Size(); ++k)
        o[k] = static_cast<float>(z[static_cast<size_t>(k)]);
    out.RecountMisVal();
    return out;
}

NCDataVector<float> AsLSDataVector(const NCDataVector<float>& y, unsigned long lambda, double p)
{
    const int n = y.Size();
    // Several dense n x n matrices are held: a vector whose matrices would
    // not fit in the memory the system can still give is refused before
    // anything is allocated, not stopped half-way.
    const long double needed = kDenseBaselineMatrices * sizeof(double) * static_cast<long double>(n) * n;
    if (needed > static_cast<long double>(NCSystemMemory::AvailableBytes()))
        throw NCError(ExceptionMessage("The dense baseline of {1} values needs about {2} MB of memory, more than is "
                                       "available.") %
                      std::to_string(n) % std::to_string(static_cast<long long>(std::ceil(needed / 1e6L))));
    NCDataVector<double> yd(n, 0.0);
    for (int k = 1; k <= n; ++k)
        yd(k, static_cast<double>(y[k]));
    NCDataVector<double> z(n, kMisDouble);

    NCSparseMatrix<double> D(n, n);
    for (int k = n; k >= 1; --k)
        D(k, k, 1.0);
    Diff(D, 2);
    const NCDataMatrix<double> K = (D.Transpose().Squared() * static_cast<double>(lambda)).GetDataMatrix();

    NCDataMatrix<double> W(n, n, 0.0);
    NCDataVector<double> w(n, 0.0), w_old(n, 0.0);
    CalcW(yd, z, W, w, p);

    for (int counter = 11;;) {
        long double dd = 0.0L, ww = 0.0L;
        for (int k = 1; k <= n; ++k) {
            const long double d = static_cast<long double>(w[k]) - w_old[k];
            dd += d * d;
            ww += static_cast<long double>(w[k]) * w[k];
        }
        const long double r = std::sqrt(dd) / std::sqrt(ww);
        if (!(r > 1e-6L))
            break;
        if (--counter == 0)
            break;

        // M = W + K; W is diagonal.
        NCDataMatrix<double> M(K);
        for (int k = 1; k <= n; ++k)
            M(k, k, K[k][k] + W[k][k]);
        NCDataMatrix<double> Linv = Sta::Cholesky(NCSparseMatrix<double>(M)).GetDataMatrix();
        Linv.TransformToInverse();
        NCDataMatrix<double> Lt(Linv);
        Lt.Transpose();

        NCDataVector<double> wy(n, 0.0);
        for (int k = 1; k <= n; ++k)
            wy(k, yd[k] == kMisDouble ? kMisDouble : w[k] * yd[k]);
        NCDataVector<double> t(n, 0.0);
        for (int i = 1; i <= n; ++i)
            t(i, static_cast<double>(Linv[i] * wy));
        for (int i = 1; i <= n; ++i)
            z(i, static_cast<double>(Lt[i] * t));

        w_old = w;
        w_old.ForceUnlink();
        CalcW(yd, z, W, w, p);
    }

    NCDataVector<float> out(n, 0.0f);
    for (int k = 1; k <= n; ++k)
        out(k, static_cast<float>(z[k]));
    return out;
}

// ---- Kennard-Stone ---------------------------------------------------------------------

NCIntVector KennardStone(const NCDataMatrix<float>& X, unsigned long n)
{
    const int R = X.SizeRows();
    if (n < 2 || n > static_cast<unsigned long>(R))
        throw Exception(
            ExceptionMessage("Kennard-Stone: The number of samples must be between 2 and the number of rows."));
    if (n == static_cast<unsigned long>(R)) {
        NCIntVector all(R, 0);
        for (int k = 1; k <= R; ++k)
            all(k) = k;
        return all;
    }

    // Farthest pair. Each thread keeps the first maximum of its rows; the
    // threads' results are then merged in row order, so the pair is the one
    // a serial search finds, whatever the number of threads.
    struct Best
    {
        long double d = -1.7976931348623157e308L;
        int i = 0, j = 0;
    };
    const int nThreads = std::max(1, omp_get_max_threads());
    std::vector<Best> best(static_cast<std::size_t>(nThreads));
#pragma omp parallel num_threads(nThreads)
    {
        Best local;
#pragma omp for schedule(static)
        for (int i = 1; i <= R; ++i) {
            for (int j = i + 1; j <= R; ++j) {
                const long double d = X[i].Distance(X[j]);
                if (d > local.d)
                    local = Best{d, i, j};
            }
        }
        best[static_cast<std::size_t>(omp_get_thread_num())] = local;
    }
    Best pair;
    for (const Best& b : best) {
        if (b.i == 0)
            continue;
        if (b.d > pair.d || (b.d == pair.d && (b.i < pair.i || (b.i == pair.i && b.j < pair.j))))
            pair = b;
    }
    if (pair.i == 0)
        pair = Best{0.0L, 1, 2}; // every distance was NaN: take the first pair

    auto distances = [&X, R](int row) {
        NCDataVector<float> v(R, 0.0f);
        for (int k = 1; k <= R; ++k)
            v(k, static_cast<float>(X[row].Distance(X[k])));
        return v;
    };
    std::map<int, NCDataVector<float>> selected;
    selected.emplace(pair.i, distances(pair.i));
    selected.emplace(pair.j, distances(pair.j));

    while (selected.size() < n) {
        int c = 0;
        float mc = 0.0f;
        for (int k = 1; k <= R; ++k) {
            float m = 0.0f;
            bool bFirst = true;
            for (const auto& s : selected) {
                const float v = s.second[k];
                if (bFirst || v < m) {
                    m = v;
                    bFirst = false;
                }
            }
            if (c == 0 || m > mc) {
                c = k;
                mc = m;
            }
        }
        // Every unselected row at distance 0 from the selection (duplicate
        // rows): take the lowest unselected row instead of re-choosing.
        if (selected.count(c) != 0) {
            c = 1;
            while (selected.count(c) != 0)
                ++c;
        }
        selected.emplace(c, distances(c));
    }

    NCIntVector result(static_cast<int>(selected.size()), 0);
    int r = 1;
    for (const auto& s : selected)
        result(r++) = s.first;
    return result;
}

// ---- curves ------------------------------------------------------------------------------

NCDataVector<float> CalculateDistance(const std::function<float(int)>& rate, const std::function<float(int)>& abscissa,
                                      int n)
{
    NCDataVector<float> X(std::max(n, 0), kMis);
    float M = -std::numeric_limits<float>::max();
    for (int k = 1; k <= n; ++k) {
        const float v = abscissa(k);
        if (v == kMis)
            continue;
        if (v < M)
            continue; // out of order: stays missing
        M = v;
        X(k, v);
    }

    NCDataVector<float> result(std::max(n, 0), kMis);
    int s = 1;
    while (s <= n && X[s] == kMis)
        ++s;
    int e = n;
    while (e >= 1 && X[e] == kMis)
        --e;
    if (s > n)
        return result;
    while (s < e && (X[s] == kMis || rate(s) == kMis))
        ++s;
    if (s >= e)
        return result;

    result(s, 0.0f);
    float F = rate(s);
    int prev = s;
    for (int t = s + 1; t <= e; ++t) {
        if (X[t] == kMis)
            continue;
        result(t, result[prev] + (X[t] - X[prev]) * F);
        const float rt = rate(t);
        if (rt != kMis)
            F = rt;
        prev = t;
    }
    return result;
}

NCDataVector<float> Linear(const NCDataVector<float>& y, const NCDataVector<float>& x, int i, int j)
{
    const int n = y.Size();
    DV_PRECONDITION(i >= 1 && j >= 1 && i <= n && j <= n);
    if (i == j)
        return NCDataVector<float>(n, 0.0f);

    // Fill the gaps of y.
    NCDataVector<float> Y(y);
    NCDataVectorUtilities::FillGaps(Y);

    const bool bUseX = x.GetNumMisVal() == 0;
    if (bUseX)
        DV_PRECONDITION(i <= x.Size() && j <= x.Size());
    const double x1 = bUseX ? static_cast<double>(x[i]) : static_cast<double>(i);
    const double x2 = bUseX ? static_cast<double>(x[j]) : static_cast<double>(j);
    if (x1 == x2)
        return NCDataVector<float>(bUseX ? x.Size() : n, 0.0f); // no line through one abscissa
    const double slope = (static_cast<double>(Y[j]) - Y[i]) / (x2 - x1);
    const double intercept = Y[i] - slope * x1;

    if (bUseX)
        return (x * slope) + intercept;
    NCDataVector<float> out(n, 0.0f);
    for (int k = 1; k <= n; ++k)
        out(k, static_cast<float>(slope * k + intercept));
    return out;
}

bool HasVectorConstantSlope(const std::vector<float>& v)
{
    const std::size_t N = v.size();
    if (N == 0)
        return false;
    // Two values have a single difference, whose spread is not defined: they
    // are evenly spaced when they differ.
    if (N == 2)
        return v[0] != v[1];
    NCDataVector<float> d(static_cast<int>(N - 1), 0.0f);
    for (std::size_t k = 0; k + 1 < N; ++k)
        d(static_cast<int>(k) + 1, std::fabs(v[k] - v[k + 1]));
    const long double m = d.GetMean();
    const long double s = N - 1 >= 2 ? d.GetStdDev() : kMisDouble;
    const float q = static_cast<float>(m / (s + m));
    return static_cast<double>(q) > 0.99;
}

std::pair<float, float> ScaleVectorBetweenValues(const NCDataVector<float>& v, float a, float b)
{
    if (a == kMis || b == kMis)
        return {0.0f, 0.0f};
    float mn = 0, mx = 0;
    v.GetMinMax(mn, mx);
    if (v.Size() == v.GetNumMisVal())
        return {0.0f, 0.0f};
    const float lo = std::min(a, b);
    const float hi = std::max(a, b);
    const float range = mx - mn;
    const float target = hi - lo;
    if (range == 0.0f || target == 0.0f)
        return {0.0f, 0.0f};
    const float scale = target / range;
    const float offset = lo - target * mn / range;
    return {scale, offset};
}

std::vector<std::vector<unsigned long>> combnk(unsigned long n, unsigned long k)
{
    std::vector<std::vector<unsigned long>> out;
    if (k == 0 || n < k)
        return out;
    for (unsigned long h = 0; h <= n - k; ++h) {
        if (k == 1) {
            out.push_back({h});
            continue;
        }
        for (const auto& c : combnk(n - h - 1, k - 1)) {
            std::vector<unsigned long> s{h};
            for (unsigned long e : c)
                s.push_back(h + 1 + e);
            out.push_back(std::move(s));
        }
    }
    return out;
}

float NCGetQuietNaN()
{
    return std::bit_cast<float>(static_cast<std::uint32_t>(0x7FC00000u));
}

std::string GenerateChecksum(const std::string& text)
{
    MD5 md5;
    md5.Update("KRC");
    md5.Update("n7Qx2L");
    md5.Update(DvSystemInfo::GetApplicationVersion(DvSystemInfo::Compact).c_str());
    md5.Update(text.c_str());
    md5.Update(DvSystemInfo::DvGetUserName().c_str());
    md5.Update(DvSystemInfo::DvGetComputerName().c_str());
    md5.Finalize();
    return md5.GetDigest();
}

template InterSectionResult NumberIntersection<unsigned int, 0u>(const NCIntegralVector<unsigned int, 0u>&,
                                                                 const NCIntegralVector<unsigned int, 0u>&,
                                                                 NCIntVector&, NCIntVector&, bool);

} // namespace NCMatUtilities
