// The workset correlation matrix of a model and the variable blocks it is
// computed from: the model's X (and Y) data by term, one row per term and
// one column per workset observation.
//
// Each pair's correlation is formed over the observations where both values
// are present; without any missing value every row is centred once on its
// mean, else each pair is centred on its own common observations. A centred
// value that comes out as -99 counts as missing. Each pair's sums are long
// double chains in observation order, so every cell has the same bits for
// any thread count.
//
// Rows are visited in order on the calling thread, which alone reports
// progress and checks for a cancel before each row. Consecutive rows so
// checked form a wave, whose pairs (i, j > i) are then shared among the
// threads; the next rows are checked once the wave is done. A cancel seen
// at row i leaves -99 in every pair of rows i and later (and in their mirror
// cells); the rows before it are complete, whatever the thread count.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "nc/mat/DataMatrix.h"
#include "nc/mat/ThreadingControl.h"
#include "nc/model/ModelBase.h"
#include "nc/model/PredictiveModel.h"
#include "nc/model/ProjectionModel.h"
#include "nc/results/GetProjectDataDetail.h"
#include "nc/results/GetProjectDataMatrix.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"
#include "nc/util/ncprogr.h"
#include "nc/workset/ColumnTerm.h"
#include "utl/Locales.h"

using NCMissing::kMisDouble;

namespace
{
using NCMissing::kMis;
// Observations per step of the pair kernels; their terms are formed in
// float over a step, then added one by one to the long double sums.
constexpr int kStep = 256;
// Pairs of one row whose sums run side by side (independent chains).
constexpr int kLanes = 4;
// Pairs of one row centred on their own common observations whose sums run
// side by side.
constexpr int kCentredLanes = 2;
// Waves of rows a matrix is computed in, about (each wave ends at a
// barrier of the threads).
constexpr long long kWaves = 16;

// Row i of the matrix as a vector.
NCDataVector<float> RowOf(const NCDataMatrix<float>& M, int i)
{
    NCDataVector<float> v(M.SizeColumns(), kMis);
    for (int c = 1; c <= M.SizeColumns(); ++c)
        v(c, M[i][c]);
    return v;
}

// The correlation from a pair's sums, as a zero-centred vector correlation
// ends: -99 without a common observation, S / sqrt(A * B) clamped to
// [-1, 1], or S itself when A * B is tiny.
float FromSums(long double S, long double A, long double B, int N, int nPairs)
{
    if (N > 0 && nPairs == 0)
        return kMis;
    if (S == kMisDouble || A == kMisDouble || B == kMisDouble)
        return kMis;
    long double r = S;
    if (A * B > 1e-30)
        r = S / std::sqrt(static_cast<double>(A * B));
    return static_cast<float>(std::clamp(r, -1.0L, 1.0L));
}

// Adds the terms t[0..n) to the sum in order. A term left at +0 (a skipped
// observation) leaves the sum's bits as they were: the sum starts at +0
// and can never become -0.
inline void AddInOrder(long double& rSum, const float* t, int n)
{
    for (int k = 0; k < n; ++k)
        rSum += t[k];
}

// v where bKeep holds, else +0, without a branch (the observations are
// skipped at random, which a branch would mispredict).
inline float KeepOrZero(float v, bool bKeep)
{
    std::uint32_t u;
    std::memcpy(&u, &v, sizeof u);
    u &= 0u - static_cast<std::uint32_t>(bKeep);
    float r;
    std::memcpy(&r, &u, sizeof r);
    return r;
}

// The sums of products of a with each of nLanes rows b[l], all N values
// present: rS[l] is the chain of float products in observation order.
void LaneDots(const float* a, const float* const* b, int nLanes, int N, long double* rS)
{
    alignas(32) float p[kLanes][kStep];
    long double s[kLanes] = {0, 0, 0, 0};
    for (int k0 = 0; k0 < N; k0 += kStep) {
        const int n = std::min(kStep, N - k0);
        for (int l = 0; l < nLanes; ++l) {
            const float* x = a + k0;
            const float* y = b[l] + k0;
            float* q = p[l];
#pragma omp simd
            for (int k = 0; k < n; ++k)
                q[k] = x[k] * y[k];
        }
        if (nLanes == kLanes) {
            for (int k = 0; k < n; ++k) {
                s[0] += p[0][k];
                s[1] += p[1][k];
                s[2] += p[2][k];
                s[3] += p[3][k];
            }
        } else {
            for (int l = 0; l < nLanes; ++l)
                AddInOrder(s[l], p[l], n);
        }
    }
    std::copy(s, s + nLanes, rS);
}

// The correlations of a with the rows b[0 .. L), which may hold -99. With
// bCentre each pair is first centred on its means over the observations
// where both values are present; then S, A and B run over the observations
// where both centred values are present. Each lane's sums are long double
// chains of float terms in observation order (a skipped observation adds
// +0), the lanes' chains side by side, so that the additions of one lane
// need not wait for each other; a lane has the same bits alone or beside
// others.
template <int L>
void PairCorrelations(const float* a, const float* const* b, int N, bool bCentre, float* rOut)
{
    alignas(32) float ta[L][kStep], tb[L][kStep], tc[L][kStep];
    long double sa[L], sb[L], ma[L], mb[L];
    int n[L];
    bool bDead[L];
    for (int l = 0; l < L; ++l) {
        sa[l] = sb[l] = ma[l] = mb[l] = 0;
        n[l] = 0;
    }
    for (int k0 = 0; k0 < N && bCentre; k0 += kStep) {
        const int m = std::min(kStep, N - k0);
        const float* x = a + k0;
        for (int l = 0; l < L; ++l) {
            const float* y = b[l] + k0;
            float* __restrict p = ta[l];
            float* __restrict q = tb[l];
            int c = 0;
#pragma omp simd reduction(+ : c)
            for (int k = 0; k < m; ++k) {
                const bool bBoth = (x[k] != kMis) & (y[k] != kMis);
                p[k] = KeepOrZero(x[k], bBoth);
                q[k] = KeepOrZero(y[k], bBoth);
                c += bBoth;
            }
            n[l] += c;
        }
        for (int k = 0; k < m; ++k)
            for (int l = 0; l < L; ++l) {
                sa[l] += ta[l][k];
                sb[l] += tb[l][k];
            }
    }
    bool bAnyAlive = false;
    for (int l = 0; l < L; ++l) {
        if (n[l] > 0) {
            ma[l] = sa[l] / n[l];
            mb[l] = sb[l] / n[l];
        }
        // A mean of exactly -99 marks the whole row missing.
        bDead[l] = n[l] > 0 && (ma[l] == kMisDouble || mb[l] == kMisDouble);
        bAnyAlive = bAnyAlive || !bDead[l];
    }
    long double S[L], A[L], B[L];
    int nPairs[L];
    for (int l = 0; l < L; ++l) {
        S[l] = A[l] = B[l] = 0;
        nPairs[l] = 0;
    }
    alignas(32) float ca[kStep], cb[kStep];
    for (int k0 = 0; k0 < N && bAnyAlive; k0 += kStep) {
        const int m = std::min(kStep, N - k0);
        const float* x = a + k0;
        for (int l = 0; l < L; ++l) {
            const float* y = b[l] + k0;
            // The centred values, rounded from long double as a vector's
            // subtraction of its mean rounds them.
            for (int k = 0; k < m; ++k) {
                ca[k] = static_cast<float>(x[k] - ma[l]);
                cb[k] = static_cast<float>(y[k] - mb[l]);
            }
            float* __restrict p = ta[l];
            float* __restrict q = tb[l];
            float* __restrict r = tc[l];
            int c = 0;
#pragma omp simd reduction(+ : c)
            for (int k = 0; k < m; ++k) {
                const bool bBoth = (x[k] != kMis) & (y[k] != kMis) & (ca[k] != kMis) & (cb[k] != kMis);
                p[k] = KeepOrZero(ca[k] * cb[k], bBoth);
                q[k] = KeepOrZero(ca[k] * ca[k], bBoth);
                r[k] = KeepOrZero(cb[k] * cb[k], bBoth);
                c += bBoth;
            }
            nPairs[l] += c;
        }
        for (int k = 0; k < m; ++k)
            for (int l = 0; l < L; ++l) {
                S[l] += ta[l][k];
                A[l] += tb[l][k];
                B[l] += tc[l][k];
            }
    }
    for (int l = 0; l < L; ++l)
        rOut[l] = bDead[l] ? FromSums(0, 0, 0, N, 0) : FromSums(S[l], A[l], B[l], N, nPairs[l]);
}

// The variables of the correlation as rows of one flat buffer: centred
// once on their means when no value is missing, else as they are.
struct CorrelationRows
{
    int M = 0, N = 0;
    bool bMissing = false;
    std::vector<float> values;
    // Complete case: whether a row holds a -99 after centring, and the
    // chain of its squares where it holds none.
    std::vector<char> holes;
    std::vector<long double> squares;

    const float* Row(int i) const
    {
        return values.data() + static_cast<std::size_t>(i - 1) * static_cast<std::size_t>(N);
    }
    bool Plain(int i) const { return !bMissing && !holes[static_cast<std::size_t>(i - 1)]; }

    explicit CorrelationRows(const NCDataMatrix<float>& data) : M(data.SizeRows()), N(data.SizeColumns())
    {
        for (int i = 1; i <= M && !bMissing; ++i)
            for (int c = 1; c <= N && !bMissing; ++c)
                bMissing = data[i][c] == kMis;
        values.resize(static_cast<std::size_t>(M) * static_cast<std::size_t>(N));
        holes.assign(static_cast<std::size_t>(M), 0);
        squares.assign(static_cast<std::size_t>(M), 0);
        for (int i = 1; i <= M; ++i) {
            NCDataVector<float> v = RowOf(data, i);
            if (!bMissing) {
                const long double mean = v.GetMean();
                if (mean != kMis)
                    NCDataVector<float>::Subtract(v, v, mean);
            }
            float* r = values.data() + static_cast<std::size_t>(i - 1) * static_cast<std::size_t>(N);
            for (int c = 1; c <= N; ++c)
                r[c - 1] = v[c];
            if (bMissing)
                continue;
            holes[static_cast<std::size_t>(i - 1)] = std::find(r, r + N, kMis) != r + N;
            const float* self[1] = {r};
            LaneDots(r, self, 1, N, &squares[static_cast<std::size_t>(i - 1)]);
        }
    }

    // The correlations of row i with rows j0 .. j1 (at most kLanes) into
    // out[j - 1].
    void Pairs(int i, int j0, int j1, float* out) const
    {
        const float* a = Row(i);
        const float* lanes[kLanes];
        int lane[kLanes];
        int nLanes = 0;
        if (bMissing) {
            int j = j0;
            for (; j + kCentredLanes - 1 <= j1; j += kCentredLanes) {
                const float* others[kCentredLanes];
                for (int l = 0; l < kCentredLanes; ++l)
                    others[l] = Row(j + l);
                PairCorrelations<kCentredLanes>(a, others, N, true, out + j - 1);
            }
            for (; j <= j1; ++j) {
                const float* other = Row(j);
                PairCorrelations<1>(a, &other, N, true, out + j - 1);
            }
            return;
        }
        for (int j = j0; j <= j1; ++j) {
            if (Plain(i) && Plain(j)) {
                lane[nLanes] = j;
                lanes[nLanes++] = Row(j);
            } else {
                const float* other = Row(j);
                PairCorrelations<1>(a, &other, N, false, out + j - 1);
            }
        }
        if (nLanes == 0)
            return;
        long double S[kLanes];
        LaneDots(a, lanes, nLanes, N, S);
        for (int l = 0; l < nLanes; ++l)
            out[lane[l] - 1] = FromSums(S[l], squares[static_cast<std::size_t>(i - 1)],
                                        squares[static_cast<std::size_t>(lane[l] - 1)], N, N);
    }
};
} // namespace

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetXVarMatrix(int iModel, bool bUnscaled, bool bBackTransformed,
                                                                    const ColumnTerms* pTerms,
                                                                    std::shared_ptr<const ModelBase> p) const
{
    const auto pModel = p ? std::move(p) : GetModel(iModel);
    const NCDataMatrix<float> X = pModel->GetXVariables(bUnscaled, bBackTransformed, TriState::No, TriState::No);
    return GetProjectDataDetail::TermRows(X, pModel->GetXTerms(), pTerms);
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetYVarMatrix(int iModel, bool bUnscaled, bool bBackTransformed,
                                                                    const ColumnTerms* pTerms,
                                                                    std::shared_ptr<const ModelBase> p) const
{
    const auto pModel = p ? std::move(p) : GetModel(iModel);
    if (!pModel->GetPredictiveModel() && !pModel->GetBatchAligner())
        throw NCError(ExceptionMessage("Model {1} is not a PLS model.") % iModel);
    return GetProjectDataDetail::TermRows(pModel->GetYVariables(bUnscaled, bBackTransformed), pModel->GetYTerms(),
                                          pTerms);
}

GetProjectDataMatrix::MatrixPtr GetProjectDataMatrix::GetWSCorrelationMatrix(int iModel,
                                                                             std::shared_ptr<const ModelBase> p) const
{
    const auto pModel = p ? std::move(p) : GetModel(iModel);
    NCDataMatrix<float> data = *GetXVarMatrix(iModel, false, false, nullptr, pModel);
    const auto pProjection = std::dynamic_pointer_cast<const ProjectionModel>(pModel);
    if (pProjection && pProjection->GetPredictiveModel())
        data.ConcatRows(*GetYVarMatrix(iModel, false, false, nullptr, pModel));
    const CorrelationRows rows(data);
    data = NCDataMatrix<float>();
    const int M = rows.M;
    auto pOut = std::make_unique<Matrix>(M, M, kMis);
    for (int i = 1; i <= M; ++i)
        (*pOut)(i, i, 1.0f);

    const int nThreads = std::max(1, NCMultiThreading::ThreadingControl::GetNumberOfThreads());
    // Row i's pairs (i, j > i) land at cells[(i - 1) * M + j - 1].
    std::vector<float> cells(static_cast<std::size_t>(M) * static_cast<std::size_t>(M), kMis);
    std::vector<std::pair<int, int>> groups; // (row, first column) of up to kLanes pairs
    NCProgress progress(dv3::gettext("Calculating correlation"), 0.0f, static_cast<float>(M), true, true, false, "");
    const int step = M > 199 ? M / 100 : 1;
    // Pairs times observations of the whole matrix, and of one wave.
    const long long perPair = std::max(1, rows.N);
    const long long waveWork = std::max(1LL, static_cast<long long>(M) * (M - 1) / 2 * perPair / kWaves);
    int iRow = 1; // the rows before it are computed
    bool bStop = false;
    // The last row has no pair of its own, but its progress and its cancel
    // are reported as every other row's.
    while (iRow <= M && !bStop) {
        // A wave of consecutive rows, each checked for a cancel before it
        // joins, until the wave holds enough work to share.
        groups.clear();
        long long work = 0;
        for (; iRow <= M && work < waveWork; ++iRow) {
            if (iRow % step == 0)
                progress.SetValueInternal(static_cast<float>(iRow));
            if (progress.IsBreakPressed()) {
                bStop = true;
                break;
            }
            for (int j0 = iRow + 1; j0 <= M; j0 += kLanes)
                groups.emplace_back(iRow, j0);
            work += static_cast<long long>(M - iRow) * perPair;
        }
        const int nGroups = static_cast<int>(groups.size());
        const int nTeam = std::max(1, std::min(nThreads, nGroups));
        float* out = cells.data();
#pragma omp parallel for schedule(dynamic) num_threads(nTeam) if (nTeam > 1)
        for (int g = 0; g < nGroups; ++g) {
            const int i = groups[static_cast<std::size_t>(g)].first;
            const int j0 = groups[static_cast<std::size_t>(g)].second;
            rows.Pairs(i, j0, std::min(M, j0 + kLanes - 1),
                       out + static_cast<std::size_t>(i - 1) * static_cast<std::size_t>(M));
        }
    }
    for (int i = 1; i < iRow; ++i)
        for (int j = i + 1; j <= M; ++j) {
            const float r =
                cells[static_cast<std::size_t>(i - 1) * static_cast<std::size_t>(M) + static_cast<std::size_t>(j - 1)];
            (*pOut)(i, j, r);
            (*pOut)(j, i, r);
        }
    return pOut;
}
