/*
 * Turns residuals, scores and weights into per-observation and per-column statistics. The long row
 * loops go through ForRowBlocks, which hands a lambda a first row and a count, and the lambda
 * writes that block of the result buffer and nothing else. Results start as -99, so a row that is
 * skipped is already marked missing. Functions that write through a raw pointer call ForceUnlink
 * before taking it and RecountMisVal after the loop, because callers rely on GetNumMisVal.
 */
#include "nc/model/PredictionModelCalculations.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "nc/mat/BoolVector.h"
#include "nc/mat/CVParallel.h"
#include "nc/util/MissingValue.h"
#include "utl/Precondition.h"

namespace
{
using NCMissing::kMis;

// Below this many matrix cells a row loop stays on the calling thread: the
// start of a parallel region costs more than the work.
constexpr long long kParallelCells = 1LL << 16;

// Runs body(first, count) over the rows 1..n, in blocks on the process-wide
// thread count when the work is large enough. Every row is computed by one
// thread alone, so the results are the same for any thread count.
template <typename Body>
void ForRowBlocks(int n, long long cells, Body&& body)
{
    if (n <= 0)
        return;
    // The limit is on cells, not rows: 1000 rows of 50 columns are 50000 cells and run here as one
    // block, while 2000 such rows are 100000 cells and go to the block runner.
    if (cells < kParallelCells)
        body(1, n);
    else
        NCCVParallel::ForEachBlock(n, body);
}

// A float result that is a finite normal number or zero, else -99.
float NormalOrMissing(long double v)
{
    // The narrowing comes before the test, so a value that is ordinary as long double but too
    // small for a normal float, such as 1e-40, is also turned into -99, as are infinities and NaN.
    const float f = static_cast<float>(v);
    const int c = std::fpclassify(f);
    return (c == FP_NORMAL || c == FP_ZERO) ? f : kMis;
}

// Degrees of freedom of a row that took part in the fit shrink by
// (N - A - c) / N; 0 when nothing is left.
float CorrectForFit(float fDF, int A, int N, bool bCentred)
{
    // With N = 20, A = 3 and centring, o is 16, so 10 degrees of freedom become 10 / (20 / 16) =
    // 8. The early return keeps the quotient N / o from dividing by zero or changing sign.
    const int o = N - A - (bCentred ? 1 : 0);
    if (o < 1)
        return 0.0f;
    return fDF / (static_cast<float>(N) / static_cast<float>(o));
}
} // namespace

float PredictionModelCalculations::GetDModDF(int A, int K, bool bCorrect, int N, bool bCentred)
{
    const float fDF = static_cast<float>(K - A);
    return bCorrect ? CorrectForFit(fDF, A, N, bCentred) : fDF;
}

// The damping starts at r = min(fCap, K, 100). With K = 150 and a cap of 100, r is 100 and grows
// by sqrt(50) to 107.07; with A = 3 the result before correction is 104.07. With K = 40 and the
// same cap nothing is damped, and r stays 40.
float PredictionModelCalculations::GetDModDF_F(int A, int K, bool bCorrect, int N, bool bCentred, float fCap)
{
    float r = std::min(fCap, static_cast<float>(std::min(K, 100)));
    if (static_cast<float>(K) > r)
        r = static_cast<float>(static_cast<double>(r) + std::sqrt(static_cast<double>(K) - r));
    // A negative A counts as 0, and at least one degree of freedom is kept before the correction.
    // CorrectForFit can still return 0 when the observations are used up.
    const float t = std::max(1.0f, r - static_cast<float>(std::max(A, 0)));
    return bCorrect ? CorrectForFit(t, A, N, bCentred) : t;
}

// The factor is sqrt(n / Q), with n the number of weights used and Q their sum of squares. Weights
// 1, 2, 2 give sqrt(3 / 9) = 0.577, and the scaled squares then sum to 3, a mean of 1.
float PredictionModelCalculations::GetMPowNormalisationWeight(double dSumSqWeights, const NCDataVector<float>& rWeights,
                                                              const NCDataVector<float>& rRow)
{
    // A complete row uses every present weight, so the caller's precomputed sum serves and the
    // loop below is spared. This is the path of most work in CalculateDMod when few residuals are
    // missing.
    if (rRow.GetNumMisVal() == 0) {
        // Written as a negated comparison so that the -99 which CalculateDMod passes when no
        // weight is present, a zero sum and a NaN all end here.
        if (!(dSumSqWeights > 0))
            return kMis;
        const int nPresent = rWeights.Size() - rWeights.GetNumMisVal();
        return static_cast<float>(std::sqrt(nPresent / dSumSqWeights));
    }
    const int K = rRow.Size();
    if (K == 0 || rRow.GetNumMisVal() >= K)
        return kMis;
    DV_PRECONDITION(rWeights.Size() == K);
    const float* e = rRow.GetBuffer();
    const float* w = rWeights.GetBuffer();
    int n = 0;
    double Q = 0;
    for (int k = 1; k <= K; ++k) {
        // A weight counts when its residual is present too, so n and Q describe exactly the cells
        // that the weighted sum of squares in CalculateDMod will use.
        if (e[k] == kMis || w[k] == kMis)
            continue;
        ++n;
        Q += static_cast<double>(w[k]) * w[k];
    }
    if (!(Q > 0))
        return kMis;
    return static_cast<float>(std::sqrt(n / Q));
}

// Each row takes one of three paths: four complete rows together, one unweighted row, or one
// weighted row. All of them divide by the degrees of freedom from rowDF and leave -99 where these
// are not above zero.
NCDataVector<float> PredictionModelCalculations::CalculateDMod(const NCDataMatrix<float>& E, int A, bool bCentred,
                                                               int N, const BoolVector* pCorrect,
                                                               const NCDataVector<float>* pWeights)
{
    const int nRows = E.SizeRows();
    const int K = E.SizeColumns();
    NCDataVector<float> result(nRows, kMis);
    if (nRows == 0)
        return result;
    DV_PRECONDITION(pCorrect == nullptr || pCorrect->Size() >= nRows);
    DV_PRECONDITION(pWeights == nullptr || pWeights->Size() == K);

    // Stays -99 when there are no weights or all are missing; GetMPowNormalisationWeight then
    // returns -99 for complete rows and they stay missing.
    double dSumSqWeights = kMis;
    if (pWeights && pWeights->GetNumMisVal() < pWeights->Size()) {
        dSumSqWeights = 0;
        const float* w = pWeights->GetBuffer();
        for (int k = 1; k <= K; ++k)
            if (w[k] != kMis)
                dSumSqWeights += static_cast<double>(w[k]) * w[k];
    }

    result.ForceUnlink();
    float* out = result.GetBuffer();
    // Degrees of freedom of row i; not above 0 where the row has no distance.
    auto rowDF = [&](int i) {
        // The variable count is that of the row's present values. With K = 10, two missing, A = 3,
        // N = 20, centring and correction, the row has 5 / (20 / 16) = 4 degrees of freedom.
        const int nPresent = K - E[i].GetNumMisVal();
        const float fDF = GetDModDF(A, nPresent, pCorrect ? (*pCorrect)[i] : true, N, bCentred);
        return nPresent == 0 ? 0.0f : fDF;
    };
    auto rowBlock = [&](int first, int count) {
        const int last = first + count - 1;
        for (int i = first; i <= last; ++i) {
            // Without weights, runs of four complete rows have their sums of
            // squares formed side by side, each its own chain in column order.
            if (!pWeights && i + 3 <= last && E[i].GetNumMisVal() == 0 && E[i + 1].GetNumMisVal() == 0 &&
                E[i + 2].GetNumMisVal() == 0 && E[i + 3].GetNumMisVal() == 0) {
                const float *e0 = E[i].GetBuffer(), *e1 = E[i + 1].GetBuffer(), *e2 = E[i + 2].GetBuffer(),
                            *e3 = E[i + 3].GetBuffer();
                // A row gets the same sum here as on its own, because both ways add in long double
                // and in column order. Where a block starts, and so which rows are grouped, does
                // not change a result.
                long double ss[4] = {};
                for (int k = 1; k <= K; ++k) {
                    ss[0] += static_cast<long double>(e0[k]) * e0[k];
                    ss[1] += static_cast<long double>(e1[k]) * e1[k];
                    ss[2] += static_cast<long double>(e2[k]) * e2[k];
                    ss[3] += static_cast<long double>(e3[k]) * e3[k];
                }
                for (int b = 0; b < 4; ++b) {
                    // Asked per row although all four are complete, since pCorrect may select the
                    // correction for some of them and not for others.
                    const float fDF = rowDF(i + b);
                    if (fDF > 0)
                        out[i + b] = static_cast<float>(std::sqrt(ss[b] / fDF));
                }
                // Together with the loop's own increment this moves on by four rows.
                i += 3;
                continue;
            }
            const NCDataVector<float>& row = E[i];
            const float fDF = rowDF(i);
            if (!(fDF > 0))
                continue;
            const float* e = row.GetBuffer();
            if (!pWeights) {
                long double ss = 0;
                if (row.GetNumMisVal() == 0) {
                    for (int k = 1; k <= K; ++k)
                        ss += static_cast<long double>(e[k]) * e[k];
                } else {
                    for (int k = 1; k <= K; ++k)
                        if (e[k] != kMis)
                            ss += static_cast<long double>(e[k]) * e[k];
                }
                out[i] = static_cast<float>(std::sqrt(ss / fDF));
                continue;
            }
            // The factor depends on which cells of this row are missing, so it is formed per row.
            // A missing factor leaves the distance at -99 even if the row has residuals.
            const float fW = GetMPowNormalisationWeight(dSumSqWeights, *pWeights, row);
            if (fW == kMis)
                continue;
            const float* w = pWeights->GetBuffer();
            double ss = 0;
            for (int k = 1; k <= K; ++k) {
                if (e[k] == kMis || w[k] == kMis)
                    continue;
                const double v = static_cast<double>(e[k]) * w[k] * fW;
                ss += v * v;
            }
            out[i] = static_cast<float>(std::sqrt(ss / fDF));
        }
    };
    ForRowBlocks(nRows, static_cast<long long>(nRows) * K, rowBlock);
    // The lambda wrote through a raw pointer, so the count of missing values is brought up to date
    // here, after all blocks are done.
    result.RecountMisVal();
    return result;
}

// Works in two steps: first one centre and one variance per component, then the sum per
// observation. The test for a zero factor comes first, so it gives -99 even when A is zero.
void PredictionModelCalculations::CalculateT2(NCDataVector<float>& rResult, int A, const NCDataMatrix<float>& T,
                                              const NCDataVector<float>& rCentres, const NCDataVector<float>& rScoreSS,
                                              long double factor, float fCentre)
{
    if (factor == 0) {
        rResult.SetAllValues(kMis);
        return;
    }
    rResult.SetAllValues(0.0f);
    const int nObs = rResult.Size();
    if (A <= 0 || nObs == 0)
        return;
    DV_PRECONDITION(A <= T.SizeRows() && T.SizeColumns() == nObs);
    DV_PRECONDITION(rScoreSS.Size() >= A && (fCentre != kMis || rCentres.Size() >= A));

    // Per component: the centre and the score variance ss / factor; a
    // variance that is missing, zero or negative cannot scale a distance.
    std::vector<long double> centre(static_cast<size_t>(A) + 1), var(static_cast<size_t>(A) + 1);
    // One unusable variance makes the whole result missing, not just the term of that component,
    // since a sum that left a component out would look like a smaller distance.
    bool bUsable = true;
    for (int a = 1; a <= A; ++a) {
        const float ss = rScoreSS[a];
        // A score sum of squares of 38 with factor 19 gives variance 2; a score of 3 about a
        // centre of 1 then adds 4 / 2 = 2. The -1 stands for a missing sum of squares and fails
        // the test below.
        const long double v = ss == kMis ? -1.0L : static_cast<long double>(ss) / factor;
        if (!(v > 0))
            bUsable = false;
        var[static_cast<size_t>(a)] = v;
        centre[static_cast<size_t>(a)] = fCentre != kMis ? fCentre : rCentres[a];
    }
    if (!bUsable) {
        rResult.SetAllValues(kMis);
        return;
    }
    rResult.ForceUnlink();
    float* out = rResult.GetBuffer();
    auto obsBlock = [&](int first, int count) {
        // Each block has its own sums and flags. The outer loop is over components because a row
        // of T holds one component for all observations, so the inner loop reads memory in
        // sequence.
        std::vector<long double> acc(static_cast<size_t>(count), 0.0L);
        std::vector<char> bad(static_cast<size_t>(count), 0);
        for (int a = 1; a <= A; ++a) {
            const float* t = T[a].GetBuffer();
            const long double m = centre[static_cast<size_t>(a)], v = var[static_cast<size_t>(a)];
            for (int j = 0; j < count; ++j) {
                const float x = t[first + j];
                if (x == kMis) {
                    bad[static_cast<size_t>(j)] = 1;
                    continue;
                }
                const long double d = x - m;
                acc[static_cast<size_t>(j)] += d * d / v;
            }
        }
        // A single missing score voids the observation's value instead of leaving a sum over fewer
        // components.
        for (int j = 0; j < count; ++j)
            out[first + j] = bad[static_cast<size_t>(j)] ? kMis : static_cast<float>(acc[static_cast<size_t>(j)]);
    };
    ForRowBlocks(nObs, static_cast<long long>(nObs) * A, obsBlock);
    rResult.RecountMisVal();
}

// With h = 1, s = 4 and n = 20 the result is sqrt(2 * 4 / 20) = 0.632. For A below 1 no component
// is added, and every observation gets sqrt(s / n).
NCDataVector<float> PredictionModelCalculations::GetSErr(int A, int n, const NCDataMatrix<float>& T,
                                                         const NCDataVector<float>& rScoreVar,
                                                         const NCDataVector<float>& rCentres, float s)
{
    const int nObs = T.SizeColumns();
    NCDataVector<float> result(nObs, kMis);
    if (s == kMis || n <= 0)
        return result;
    DV_PRECONDITION(A <= T.SizeRows());
    DV_PRECONDITION(A < 1 || (rScoreVar.Size() >= A && rCentres.Size() >= A));
    // Checked before any observation is computed, since a missing variance of one component
    // affects all of them.
    for (int a = 1; a <= A; ++a)
        if (rScoreVar[a] == kMis)
            return result;
    result.ForceUnlink();
    float* out = result.GetBuffer();
    for (int k = 1; k <= nObs; ++k) {
        float h = 0;
        for (int a = 1; a <= A; ++a) {
            const float d = T[a][k] - rCentres[a];
            h += d * d / rScoreVar[a];
        }
        const long double v = (1.0L + h) * static_cast<long double>(s) / n;
        // A negative value is caught before the root. A zero score variance makes h infinite, or
        // NaN when the deviation is zero too, and NormalOrMissing turns both into -99.
        out[k] = v < 0 ? kMis : NormalOrMissing(std::sqrt(v));
    }
    result.RecountMisVal();
    return result;
}

NCDataMatrix<float> PredictionModelCalculations::GetOLev(const NCDataMatrix<float>& T)
{
    const int A = T.SizeRows();
    const int N = T.SizeColumns();
    NCDataMatrix<float> result(A, N, kMis);
    if (A == 0 || N == 0)
        return result;

    // T T' once, over the observations where both scores are present; the
    // leading i x i block is Ti Ti'.
    std::vector<long double> G(static_cast<size_t>(A * A), 0.0L);
    // The products are symmetric, so the upper half is computed and each sum is stored in both
    // places. Having the full A x A matrix once means that each later i needs no new pass over the
    // observations.
    for (int a = 1; a <= A; ++a)
        for (int b = a; b <= A; ++b) {
            const float* x = T[a].GetBuffer();
            const float* y = T[b].GetBuffer();
            long double s = 0;
            for (int k = 1; k <= N; ++k)
                if (x[k] != kMis && y[k] != kMis)
                    s += static_cast<long double>(x[k]) * y[k];
            G[static_cast<size_t>((a - 1) * A + b - 1)] = G[static_cast<size_t>((b - 1) * A + a - 1)] = s;
        }

    std::vector<const float*> rows(static_cast<size_t>(A) + 1);
    for (int a = 1; a <= A; ++a)
        rows[static_cast<size_t>(a)] = T[a].GetBuffer();
    result.ForceUnlink();
    std::unique_ptr<float*[]> out(NCDataMatrix<float>::GetMatrixAsPointerPointer(result, false));
    // Each number of components needs its own inverse: the leading block of an inverse is not the
    // inverse of the leading block.
    for (int i = 1; i <= A; ++i) {
        NCDataMatrix<double> C(i, i, 0.0);
        for (int a = 1; a <= i; ++a)
            for (int b = 1; b <= i; ++b)
                C(a, b, static_cast<double>(G[static_cast<size_t>((a - 1) * A + b - 1)]));
        if (C.GetNumMisVal() > 0 || !C.TransformToInverse())
            continue; // singular: leverages with i components stay -99
        // The inverse is copied to a flat array once, and the observation blocks then read it
        // without going through the matrix class.
        std::vector<double> c(static_cast<size_t>(i * i));
        for (int a = 1; a <= i; ++a)
            for (int b = 1; b <= i; ++b)
                c[static_cast<size_t>((a - 1) * i + b - 1)] = C[a][b];
        float* o = out[static_cast<size_t>(i)];
        auto obsBlock = [&](int first, int count) {
            std::vector<double> t(static_cast<size_t>(i));
            for (int k = first; k < first + count; ++k) {
                // A missing score enters as zero and so drops out of the products. An observation
                // with no score at all among the first i is skipped and keeps -99, where zeros
                // alone would have given a leverage of 0.
                bool bAny = false;
                for (int a = 1; a <= i; ++a) {
                    const float x = rows[static_cast<size_t>(a)][k];
                    t[static_cast<size_t>(a - 1)] = x == kMis ? 0.0 : x;
                    bAny = bAny || x != kMis;
                }
                if (!bAny)
                    continue;
                // The quadratic form t' C t. With one component and scores 1, 2, 2 the sum of
                // squares is 9, and the observation with score 2 has leverage 4 / 9 = 0.444.
                long double q = 0;
                for (int a = 0; a < i; ++a) {
                    long double ca = 0;
                    for (int b = 0; b < i; ++b)
                        ca += c[static_cast<size_t>(a * i + b)] * t[static_cast<size_t>(b)];
                    q += ca * t[static_cast<size_t>(a)];
                }
                o[k] = static_cast<float>(q);
            }
        };
        // The work per observation grows with i squared, so the cell count passed on does too; the
        // first few components may run on the calling thread and later ones in parallel.
        ForRowBlocks(N, static_cast<long long>(N) * i * i, obsBlock);
    }
    result.RecountMisVal();
    return result;
}

NCDataVector<float> PredictionModelCalculations::CalcColumnStdDev(const NCDataMatrix<float>* M, float fDivisor)
{
    if (!M)
        return {};
    const int K = M->SizeColumns();
    NCDataVector<float> result(K, kMis);
    for (int j = 1; j <= K; ++j)
        result(j, static_cast<float>(M->GetColumnStdDev(j, fDivisor)));
    return result;
}

void PredictionModelCalculations::StandardiseDegenerateAsMissing(NCDataMatrix<float>& M, int iLost)
{
    for (int j = 1; j <= M.SizeColumns(); ++j) {
        // For 10 rows with two missing and iLost = 1, d is 7. The deviation is not asked for when
        // d is zero or below, because a divisor that is not positive selects the present count
        // less one instead.
        const int d = M.SizeRows() - M.GetNumColMisVal(j) - iLost;
        const long double sd = d > 0 ? M.GetColumnStdDev(j, static_cast<float>(d)) : kMis;
        if (d <= 0 || sd == kMis || !(sd > 0))
            M.SetColumn(j, kMis);
        else
            M.MultiplyColumn(j, 1.0L / sd, j);
    }
}
