#include "nc/model/BatchT2.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "nc/dataset/BatchAligner.h"
#include "nc/mat/kernels/BlockThreads.h"
#include "nc/mat/ThreadingControl.h"
#include "nc/model/ModelBase.h"
#include "nc/model/O2PLSModel.h"
#include "nc/model/O2PLSPredictions.h"
#include "nc/model/ModelInfo.h"
#include "nc/model/ModelProject.h"
#include "nc/model/ModelUtilities.h"
#include "nc/model/NCPredictions.h"
#include "nc/model/ProjectionModel.h"
#include "nc/workset/ModelType.h"
#include "nc/model/PredictionModelCalculations.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"
#include "utl/Precondition.h"

namespace
{
using NCMissing::kMis;
using NCMissing::kMisDouble;

// Equal within the float epsilon scaled to the binary exponent of the larger
// magnitude m: the bound eps * 2^(e-1), where 2^(e-1) <= m < 2^e, lies in
// (eps * m / 2, eps * m], so distances outside that interval are decided
// without the exponent (the same answers; every product here is exact).
bool SameMaturity(float a, float b)
{
    const double m = std::max(std::fabs(static_cast<double>(a)), std::fabs(static_cast<double>(b)));
    if (m == 0)
        return true;
    const double d = std::fabs(static_cast<double>(a) - b);
    const double wide = static_cast<double>(FLT_EPSILON) * m;
    if (d > wide)
        return false;
    if (d <= wide * 0.5)
        return true;
    int e = 0;
    std::frexp(m, &e);
    return d <= std::ldexp(static_cast<double>(FLT_EPSILON), e - 1);
}

// A mean of exactly -99 is a mean: it is reported as this (as
// NCDataMatrix::GetColumnMean reports it).
constexpr long double kMeanOfMinus99 = -99.00001L;
constexpr int kStatColumns = 16;
// Values from which the columns' statistics take threads: below it (an
// aligned matrix of 200 batches x 500 points takes about 0.3 ms on one
// thread) starting and joining threads costs more than it saves, the more
// on a loaded machine.
constexpr long long kStatThreadsFrom = 1LL << 20;
// On a team already running, from this many values (a few tens of
// microseconds of work a member).
constexpr long long kStatTeamFrom = 1LL << 16;

// The sums of f(x, k) over the present values x of the columns j0 + k,
// k = 0..3, each taken row after row in row order; pbUse[k] false leaves sum
// k at 0. Four columns' chains of long double additions side by side in
// registers: each addition waits on the one before in its own chain only.
template <typename F>
void FourColumnSums(const NCDataMatrix<float>& M, int j0, const bool* pbUse, const F& f, long double* pSums)
{
    long double s0 = 0, s1 = 0, s2 = 0, s3 = 0;
    for (int i = 1; i <= M.SizeRows(); ++i) {
        const float* pRow = M[i].GetBuffer() + j0;
        if (pbUse[0] && pRow[0] != kMis)
            s0 += f(pRow[0], 0);
        if (pbUse[1] && pRow[1] != kMis)
            s1 += f(pRow[1], 1);
        if (pbUse[2] && pRow[2] != kMis)
            s2 += f(pRow[2], 2);
        if (pbUse[3] && pRow[3] != kMis)
            s3 += f(pRow[3], 3);
    }
    pSums[0] = s0;
    pSums[1] = s1;
    pSums[2] = s2;
    pSums[3] = s3;
}

// pMeans[j] and pDeviations[j] for the four columns from j0 on that lie
// within 1..J, each the float of GetColumnMean(j) and of the deviation from
// GetColumnSS(j, mean) with n - 1 degrees of freedom, left as they are where
// those are missing: each column's sums are the same additions in the same
// row order as there.
void FourMeansAndDeviations(const NCDataMatrix<float>& M, int j0, int J, float* pMeans, float* pDeviations)
{
    const int R = M.SizeRows();
    bool bUse[4] = {}, bDeviation[4] = {};
    int present[4] = {};
    for (int k = 0; k < 4; ++k) {
        bUse[k] = j0 + k <= J && R > 0 && R - M.GetNumColMisVal(j0 + k) > 0;
        present[k] = bUse[k] ? R - M.GetNumColMisVal(j0 + k) : 0;
    }
    long double sums[4], means[4] = {};
    FourColumnSums(
        M, j0, bUse, [](float x, int) { return static_cast<long double>(x); }, sums);
    for (int k = 0; k < 4; ++k) {
        if (!bUse[k])
            continue;
        means[k] = sums[k] / present[k];
        if (means[k] == kMisDouble)
            means[k] = kMeanOfMinus99;
        pMeans[j0 + k] = static_cast<float>(means[k]);
        bDeviation[k] = present[k] - 1 > 0;
    }
    FourColumnSums(
        M, j0, bDeviation,
        [&](float x, int k) {
            const long double d = static_cast<long double>(x) - means[k];
            return d * d;
        },
        sums);
    for (int k = 0; k < 4; ++k)
        if (bDeviation[k])
            pDeviations[j0 + k] = static_cast<float>(std::sqrt(static_cast<double>(sums[k] / (present[k] - 1))));
}

// (t - mean)^2 / sd^2, -99 when any part is missing or the deviation is 0.
float StandardisedSquare(float t, float mean, float sd)
{
    if (t == kMis || mean == kMis || sd == kMis || sd == 0)
        return kMis;
    const double d = static_cast<double>(t) - mean;
    return static_cast<float>(d * d / (static_cast<double>(sd) * sd));
}
} // namespace

void BatchT2::ColumnMeansAndDeviations(const NCDataMatrix<float>& M, NCDataVector<float>& rMeans,
                                       NCDataVector<float>& rDeviations)
{
    const int J = M.SizeColumns();
    // Each column on one thread (the same sums for any count), blocks of
    // columns on threads started for the call (a team's idle members would
    // spin on a loaded machine), the results set in column order afterwards.
    std::vector<float> means(static_cast<size_t>(J) + 1, kMis);
    std::vector<float> deviations(static_cast<size_t>(J) + 1, kMis);
    // A team the caller runs already starts nothing: it takes smaller
    // tables too.
    const long long work = static_cast<long long>(J) * M.SizeRows();
    const bool bThreads =
        work >= kStatThreadsFrom || (work >= kStatTeamFrom && NCBlockThreads::CurrentTeam() != nullptr);
    const int nThreads = bThreads ? NCMultiThreading::ThreadingControl::GetNumberOfThreads() : 1;
    NCBlockThreads::ForEachBlockOnTeam(nThreads, (J + kStatColumns - 1) / kStatColumns, [&](int b) {
        for (int j0 = b * kStatColumns + 1; j0 <= std::min(J, (b + 1) * kStatColumns); j0 += 4)
            FourMeansAndDeviations(M, j0, J, means.data(), deviations.data());
    });
    rMeans = NCDataVector<float>(J, kMis);
    rDeviations = NCDataVector<float>(J, kMis);
    for (int j = 1; j <= J; ++j) {
        if (means[static_cast<size_t>(j)] != kMis)
            rMeans(j, means[static_cast<size_t>(j)]);
        if (deviations[static_cast<size_t>(j)] != kMis)
            rDeviations(j, deviations[static_cast<size_t>(j)]);
    }
}

float BatchT2::InterpolateOnGrid(const NCDataVector<float>& g, const NCDataVector<float>& v, float y, bool bAscending,
                                 bool bHoldEnds)
{
    return InterpolateInBracket(g, v, y, FindGridBracket(g, y, bAscending), bHoldEnds);
}

BatchT2::GridBracket BatchT2::FindGridBracket(const NCDataVector<float>& g, float y, bool bAscending)
{
    const int G = g.Size();
    if (G == 0 || y == kMis)
        return {};
    // First point at or beyond y in the grid's direction.
    int lo = 1, hi = G + 1;
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        const bool bBefore = bAscending ? g[mid] < y : g[mid] > y;
        if (bBefore)
            lo = mid + 1;
        else
            hi = mid;
    }
    const int pos = lo;
    int iLo = pos - 1, iHi = pos;
    if (iLo < 1) {
        iLo = pos;
        iHi = pos + 1;
    }
    if (pos > G) {
        iLo = G - 1;
        iHi = G;
    }
    return {std::max(iLo, 1), std::min(iHi, G)};
}

float BatchT2::InterpolateInBracket(const NCDataVector<float>& g, const NCDataVector<float>& v, float y,
                                    GridBracket bracket, bool bHoldEnds)
{
    if (bracket.iLo < 1 || y == kMis)
        return kMis;
    DV_PRECONDITION(v.Size() == g.Size() && bracket.iHi <= g.Size());
    const int iLo = bracket.iLo, iHi = bracket.iHi;
    const float gLo = g[iLo], gHi = g[iHi], vLo = v[iLo], vHi = v[iHi];
    if (gLo == kMis || gHi == kMis || vLo == kMis || vHi == kMis) {
        if (gLo != kMis && SameMaturity(y, gLo))
            return vLo;
        if (gHi != kMis && SameMaturity(y, gHi))
            return vHi;
        return kMis;
    }
    const float gMin = std::min(gLo, gHi), gMax = std::max(gLo, gHi);
    const bool bBeyond = (y < gMin && !SameMaturity(y, gMin)) || (y > gMax && !SameMaturity(y, gMax));
    if (bBeyond) {
        if (!(iLo == 1 || bHoldEnds))
            return kMis;
        if (y > gMax)
            return gLo >= gHi ? vLo : vHi;
        return gLo <= gHi ? vLo : vHi;
    }
    if (SameMaturity(gLo, gHi))
        return static_cast<float>((static_cast<double>(vLo) + vHi) / 2);
    const double f = (static_cast<double>(y) - gLo) / (static_cast<double>(gHi) - gLo);
    return static_cast<float>(vLo + f * (static_cast<double>(vHi) - vLo));
}

namespace
{
// Batch T2 of every observation of pred: each observation placed on the
// maturity grid of pred's aligner by its treated maturity (the first column
// of its unscaled, back-transformed Y, kept by the source), the training
// means and deviations of each aligned score interpolated there.
NCDataMatrix<float> PlacedOnGrid(const ModelPredictionBase* pPred, int A,
                                 const std::vector<NCDataMatrix<float>>& modelTVec)
{
    const BatchAligner* pAligner = pPred ? pPred->GetBatchAligner() : nullptr;
    if (!pAligner || !pAligner->GetTimeMaturityVector())
        throw NCError(ExceptionMessage("Batch T2 needs the maturity grid of a batch evolution model."));
    const NCDataVector<float>& g = *pAligner->GetTimeMaturityVector();
    NCDataMatrix<float> T = pPred->GetT();
    if (T.SizeRows() < A) {
        NCDataMatrix<float> To;
        if (const auto* pO2Pred = dynamic_cast<const NCO2PLSPredictions*>(pPred))
            To = pO2Pred->GetTo();
        else if (const auto* pO2 = dynamic_cast<const NCO2PLSModel*>(pPred))
            To = pO2->GetTo();
        NCDataMatrix<float> all(T.SizeRows() + To.SizeRows(), pPred->SizeObservations());
        for (int r = 1; r <= T.SizeRows(); ++r)
            all.SetRow(r, T[r]);
        for (int r = 1; r <= To.SizeRows(); ++r)
            all.SetRow(T.SizeRows() + r, To[r]);
        T = all;
    }
    DV_PRECONDITION(A <= T.SizeRows() && A <= static_cast<int>(modelTVec.size()));
    const int N = pPred->SizeObservations();
    // A vector the source keeps: no N x 1 matrix back through the Y pipe.
    const NCDataVector<float> Y = pPred->GetBatchYVarTreated();
    // Each observation's place on the grid, found once for every component.
    const bool bHoldEnds = pAligner->IsFlatEnd();
    std::vector<float> maturity(static_cast<size_t>(N), kMis);
    std::vector<BatchT2::GridBracket> brackets(static_cast<size_t>(N));
    for (int k = 1; k <= N; ++k) {
        const float y = k <= Y.Size() ? Y[k] : kMis;
        maturity[static_cast<size_t>(k) - 1] = y;
        brackets[static_cast<size_t>(k) - 1] = BatchT2::FindGridBracket(g, y, pAligner->IsIncreasing());
    }
    NCDataMatrix<float> result(1, N, 0.0f);
    for (int a = 1; a <= A; ++a) {
        NCDataVector<float> means, sds;
        BatchT2::ColumnMeansAndDeviations(modelTVec[static_cast<size_t>(a - 1)], means, sds);
        NCDataMatrix<float> values(1, N, kMis);
        for (int k = 1; k <= N; ++k) {
            const float y = maturity[static_cast<size_t>(k) - 1];
            const BatchT2::GridBracket bracket = brackets[static_cast<size_t>(k) - 1];
            const float mean = BatchT2::InterpolateInBracket(g, means, y, bracket, bHoldEnds);
            const float sd = BatchT2::InterpolateInBracket(g, sds, y, bracket, bHoldEnds);
            values(1, k, StandardisedSquare(T[a][k], mean, sd));
        }
        result += values;
    }
    return result;
}
} // namespace

NCDataMatrix<float> PredictionModelCalculations::GetBT2(const ModelPredictionBase* pPred, int A,
                                                        const std::vector<NCDataMatrix<float>>& TVec,
                                                        const std::vector<NCDataMatrix<float>>& modelTVec,
                                                        bool bAligned, const IntegerList* pBatches) const
{
    DV_PRECONDITION_MSG(TVec.size() > 0 && modelTVec.size() > 0 && (bAligned || !pBatches),
                        "TVec.size() > 0 && modelTVec.size() > 0 && (bAligned || !pBatches)");
    if (!bAligned)
        return PlacedOnGrid(pPred, A, modelTVec);
    std::vector<int> list;
    if (pBatches) {
        for (int b : *pBatches) {
            if (b == -1 || b == 0)
                throw NCInternalError("Unable to get average batch");
            list.push_back(b);
        }
    }
    const int nRows = pBatches ? static_cast<int>(list.size()) : TVec[0].SizeRows();
    const int nCols = TVec[0].SizeColumns();
    NCDataMatrix<float> result(nRows, nCols, 0.0f);
    DV_PRECONDITION(A <= static_cast<int>(TVec.size()) && A <= static_cast<int>(modelTVec.size()));
    for (int a = 1; a <= A; ++a) {
        const NCDataMatrix<float>& T = TVec[static_cast<size_t>(a - 1)];
        NCDataVector<float> means, sds;
        BatchT2::ColumnMeansAndDeviations(modelTVec[static_cast<size_t>(a - 1)], means, sds);
        DV_PRECONDITION(T.SizeColumns() == nCols && means.Size() == nCols);
        NCDataMatrix<float> values(nRows, nCols, kMis);
        // Each batch fills the first list position that names it; positions
        // naming no row of T (and later positions of a repeated batch) stay
        // missing.
        for (int b = 1; b <= T.SizeRows(); ++b) {
            int p = b;
            if (pBatches) {
                const auto it = std::find(list.begin(), list.end(), b);
                if (it == list.end())
                    continue;
                p = static_cast<int>(it - list.begin()) + 1;
            }
            if (p > nRows)
                continue;
            for (int j = 1; j <= nCols; ++j)
                values(p, j, StandardisedSquare(T[b][j], means[j], sds[j]));
        }
        result += values;
    }
    return result;
}

NCDataMatrix<float> PredictionModelCalculations::GetBT2Range(const ModelPredictionBase* pPred, int A1, int A2,
                                                             const std::vector<NCDataMatrix<float>>& TVec,
                                                             const std::vector<NCDataMatrix<float>>& modelTVec,
                                                             bool bAligned, const IntegerList* pBatches) const
{
    DV_PRECONDITION(pPred != nullptr);
    const auto pProject = pPred->GetProject();
    DV_PRECONDITION(pProject != nullptr);
    const auto pInfo = std::as_const(*pProject).GetModelInfo(pPred->GetModelNumber());
    if (!pInfo)
        throw NCInternalError("PredictionModelCalculations::GetBT2Range");
    if (ModelTypeE::Kind(pInfo->meModelType) == ModelTypeE::PCA) {
        NCDataVector<float> range;
        if (const auto* pPrediction = dynamic_cast<const NCPredictions*>(pPred))
            range = pPrediction->GetT2Range(A1, A2);
        else if (const auto* pModel = dynamic_cast<const ProjectionModel*>(pPred))
            range = pModel->GetT2Range(A1, A2);
        else
            throw NCInternalError("PredictionModelCalculations::GetBT2Range");
        if (bAligned) {
            // Per segment when batches pass phases more than once.
            const bool bBySegment = pProject->GetObservations().GetRawPhaseIterationID() > 0;
            return ModelUtilities::GetAlignMatrix(*pProject, *pPred, range, pBatches, nullptr, nullptr, nullptr,
                                                  bBySegment);
        }
        NCDataMatrix<float> row(1, range.Size(), kMis);
        for (int i = 1; i <= range.Size(); ++i)
            row(1, i, range[i]);
        return row;
    }
    NCDataMatrix<float> result = GetBT2(pPred, A2, TVec, modelTVec, bAligned, pBatches);
    if (A1 > 1)
        result -= GetBT2(pPred, A1 - 1, TVec, modelTVec, bAligned, pBatches);
    return result;
}
