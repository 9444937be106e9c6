#include "nc/mat/yopls.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include <omp.h>

#include "dvstream/GenericStreamFuncs.h"
#include "dvstream/StreamDirectory.h"
#include "dvstream/StreamRecord.h"
#include "nc/mat/CVParallel.h"
#include "nc/mat/kernels/ExactSum.h"
#include "nc/mat/kernels/HelperTeam.h"
#include "nc/mat/MatNumericsDetail.h"
#include "nc/mat/kernels/NipalsBounds.h"
#include "nc/mat/O2PLSDetail.h"
#include "nc/mat/pca.h"
#include "nc/mat/pls.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"
#include "nc/util/ncprogr.h"
#include "utl/Exception.h"
#include "utl/Locales.h"

using NCMissing::kMis;

DV_USTREAMABLE_DEFINE_RECORD(NCYOrthogonalPLS, 2, 2, "YOPLS");

namespace
{
using FMatrix = NCDataMatrix<float>;
using FVector = NCDataVector<float>;

[[noreturn]] void ThrowAborted()
{
    throw NCError(ExceptionMessage("Calculation of", "Component aborted."), NCError::Level2);
}

std::unique_ptr<FMatrix> CopyOf(const std::unique_ptr<FMatrix>& p)
{
    return p ? std::make_unique<FMatrix>(*p) : nullptr;
}

bool HasRowWithoutValues(const FMatrix& M, int i)
{
    return M.SizeColumns() > 0 && M[i].GetNumMisVal() == M.SizeColumns();
}

// Columns of W* a task of InnerCoefficients.
constexpr int kWStarColumns = 64;

// The first column of coefficients B (K values, all missing where B has no
// rows).
FVector FirstResponseColumn(const FMatrix& B, int K)
{
    FVector w(K, kMis);
    if (B.SizeRows() > 0)
        B.GetColumnImpl(1, w);
    return w;
}

// f(first, end) for each block of rows [first, end) (0-based) of the
// column sums' passes over n x K values, each on the member of the calling
// thread's team that sums that block (NCExactSum::BlockFirstRow), where the
// passes take the team; else nothing, and false.
template <class F>
bool OnRowBlocksOfTeam(int n, int K, const F& f)
{
    const int nThreads =
        NCCVParallel::TeamSize(static_cast<long long>(n) * K, (n + NCExactSum::kRows - 1) / NCExactSum::kRows);
    NCBlockThreads::HelperTeam* pTeam = NCBlockThreads::CurrentTeam();
    if (pTeam == nullptr || nThreads <= 1)
        return false;
    const int nBlocks = NCExactSum::ColumnBlocks(n, nThreads);
    pTeam->Run(nBlocks, [&](int b) {
        f(NCExactSum::BlockFirstRow(n, nBlocks, b), NCExactSum::BlockFirstRow(n, nBlocks, b + 1));
    });
    return true;
}

// The inner PLS's residual for a weight round: the residual pLast the inner
// PLS of the round before left (its rows the matrix's alone), refilled with
// X's values, where both are complete and of one shape; else null. Each
// round's inner PLS deflates a copy of X: a copy that shares X's rows made
// each row private in the first deflation's pass (a fresh buffer a row,
// 4 MB of new pages for 500 x 2,000, zeroed, then copied and deflated), and
// the round's end freed them all on the calling thread. The rows are
// refilled each by the member whose block of the column sums holds it
// (NCExactSum::BlockFirstRow), the same values and counts: the inner PLS
// then deflates the same matrix in its first pass without a new buffer.
std::unique_ptr<FMatrix> RefilledResidual(std::unique_ptr<FMatrix> pLast, const FMatrix& X)
{
    const int n = X.SizeRows(), K = X.SizeColumns();
    if (!pLast || X.GetNumMisVal() > 0 || pLast->GetNumMisVal() > 0 || pLast->SizeRows() != n ||
        pLast->SizeColumns() != K || n == 0 || K == 0)
        return nullptr;
    std::vector<FVector*> rows(static_cast<size_t>(n));
    for (int i = 1; i <= n; ++i) {
        FVector& row = (*pLast)(i).GetRowVector();
        if (row.Size() != K || X[i].Size() != K)
            return nullptr;
        rows[static_cast<size_t>(i) - 1] = &row;
    }
    // Rows [first, end) (0-based).
    const auto refill = [&](int first, int end) {
        for (int r = first; r < end; ++r) {
            FVector& row = *rows[static_cast<size_t>(r)];
            row.ForceUnlink();
            const FVector& source = X[r + 1];
            std::copy_n(source.GetBuffer() + 1, K, row.GetBuffer() + 1);
            row.SetNumMisVal(source.GetNumMisVal());
        }
    };
    if (!OnRowBlocksOfTeam(n, K, refill))
        refill(0, n);
    return pLast;
}

// Lets go of pM, the last weight round's inner residual, its rows' values
// given back on the component's team first, each block of rows by the
// member whose block of the column sums holds it (whose first deflation of
// the residual made those rows private): 500 buffers of 8 KB freed one by
// one on the calling thread, each into the arena of the helper that made
// it, under that arena's lock, took about 0.1 ms of a component of 500 x
// 2,000 at eight threads.
void ReleaseOnTeam(std::unique_ptr<FMatrix> pM)
{
    if (!pM || pM->ShareCount() != 1)
        return;
    const int n = pM->SizeRows(), K = pM->SizeColumns();
    std::vector<FVector*> rows(static_cast<size_t>(n));
    for (int i = 1; i <= n; ++i)
        rows[static_cast<size_t>(i) - 1] = &(*pM)(i).GetRowVector();
    // (the matrix is let go right after: its rows' sizes are not read again)
    OnRowBlocksOfTeam(n, K, [&](int first, int end) {
        for (int r = first; r < end; ++r)
            rows[static_cast<size_t>(r)]->Clear();
    });
}

// Whether the plain row step of X on v gives the bits of the stabilised
// one: on complete X and v the two differ only where the sum of the float
// squares of v (long double, in column order, as the row step forms it) is
// below 1e-30.
bool PlainRowStepIsStabilised(const FMatrix& X, const FVector& v)
{
    if (X.GetNumMisVal() > 0 || v.GetNumMisVal() > 0 || v.Size() != X.SizeColumns())
        return false;
    // (complete v: GetSS is that chain of its float squares)
    return !(v.GetSS() < 1e-30);
}
} // namespace

// The first column of the inner PLS's regression coefficients (K values),
// pls.GetRegressionCoefficients(-1)'s bit for bit. Where its weights and loadings are complete (and the exact
// fast sum runs), W* is formed as NCPLS::GetWStarPrim forms it, with the
// products of row a of W with the loadings before it taken together by the
// exact fast sum (each equal to the long double chain of P[b] * W[a]): the
// products depend on W and P alone, so every row's are formed first, over
// the team; then each element of W* goes through the updates of its column
// in the order GetWStarPrim makes them (rows 2, ..., A, each by the rows
// before it), the columns shared out over the team.
FVector NCYOrthogonalPLSDetail::InnerCoefficients(NCPLS& pls, int nColumns)
{
    const int A = pls.miNumComponents;
    FMatrix& W = *pls.mpWeights;
    const FMatrix& P = *pls.mpLoadings;
    bool bFast = A >= 1 && W.SizeRows() == A && P.SizeRows() == A && pls.mpYWeights->SizeRows() == A &&
                 W.SizeColumns() == P.SizeColumns() && W.SizeColumns() > 0 &&
                 NCExactSum::ActivePath() != NCExactSum::Path::Baseline;
    for (int a = 1; bFast && a <= A; ++a)
        bFast = W[a].GetNumMisVal() == 0 && P[a].GetNumMisVal() == 0;
    if (!bFast)
        return FirstResponseColumn(pls.GetRegressionCoefficients(-1), nColumns);
    const int K = W.SizeColumns();
    std::vector<const float*> loadings(static_cast<size_t>(A));
    for (int b = 1; b <= A; ++b)
        loadings[static_cast<size_t>(b - 1)] = P[b].GetBuffer() + 1;
    // d[(a - 1) A + b - 1] = P[b] * W[a], b < a.
    std::vector<long double> d(static_cast<size_t>(A) * static_cast<size_t>(A), 0.0L);
    // W* row by row in W's own rows (the inner PLS's, read no more after
    // this): the products read W's rows in the first job, the updates write
    // them in the second. (A table of A x K floats, 200 KB for 25 x 2,000,
    // was new pages each weight round, zeroed, then copied.)
    std::vector<float*> table(static_cast<size_t>(A));
    for (int a = 1; a <= A; ++a) {
        FVector& row = W(a).GetRowVector();
        row.ForceUnlink();
        table[static_cast<size_t>(a - 1)] = row.GetBuffer() + 1;
    }
    const int nPieces = (K + kWStarColumns - 1) / kWStarColumns;
    const int nThreads = NCCVParallel::TeamSize(static_cast<long long>(A) * A / 2 * K, std::min(A - 1, nPieces));
    const auto products = [&](int a) {
        NCExactSum::RowSums(loadings.data(), W[a].GetBuffer() + 1, nullptr, a - 1, K,
                            d.data() + static_cast<size_t>(a - 1) * static_cast<size_t>(A));
    };
    // W*' C's first column as the product kernel forms it without missing
    // values, where neither W* nor C's first column holds one: each element
    // 0 + p(1) + ... + p(A) in double, p(a) the float product of W*[a] and
    // C[a], formed by each task for its columns once they are W*'s. (The
    // product made a K x 1 matrix, a row storage each, twice an iteration.)
    const FMatrix& C = *pls.mpYWeights;
    bool bC = C.SizeColumns() >= 1;
    std::vector<float> c(static_cast<size_t>(A));
    for (int a = 1; bC && a <= A; ++a) {
        c[static_cast<size_t>(a - 1)] = C[a][1];
        bC = C[a][1] != kMis;
    }
    FVector w(bC ? K : 0);
    float* out = bC ? w.GetBuffer() + 1 : nullptr;
    const auto updates = [&](int piece) {
        const int k0 = piece * kWStarColumns, k1 = std::min(K, k0 + kWStarColumns);
        // W and P are complete here, and an update stores a result of -99
        // as TransformTo_Sub_d_x_Vt does (NCMatDetail::NotMissing, without
        // a branch so that the loop stays plain): W* holds no missing value
        // and the updates need no checks.
        const float below = NCMatDetail::NotMissing(kMis);
        for (int a = 2; a <= A; ++a) {
            float* x = table[static_cast<size_t>(a - 1)];
            // TransformTo_Sub_d_x_Vt(d, Wstar[b]) for b = 1, ..., a - 1.
            for (int b = 1; b < a; ++b) {
                const long double db = d[static_cast<size_t>(a - 1) * static_cast<size_t>(A) + b - 1];
                const float* v = table[static_cast<size_t>(b - 1)];
                // (unrolled four times: the job about 5% shorter)
#pragma GCC unroll 4
                for (int j = k0; j < k1; ++j) {
                    const float r = static_cast<float>(x[j] - db * v[j]);
                    x[j] = r == kMis ? below : r;
                }
            }
        }
        if (!bC)
            return;
        double sums[kWStarColumns] = {};
        for (int a = 1; a <= A; ++a) {
            const float ca = c[static_cast<size_t>(a - 1)];
            const float* x = table[static_cast<size_t>(a - 1)];
            for (int j = k0; j < k1; ++j) {
                const float product = x[j] * ca;
                sums[j - k0] += static_cast<double>(product);
            }
        }
        for (int j = k0; j < k1; ++j)
            out[j] = NCMatDetail::StoreSum<float>(sums[j - k0]);
    };
    if (NCBlockThreads::HelperTeam* pTeam = NCBlockThreads::CurrentTeam(); pTeam != nullptr && nThreads > 1) {
        // The component's kept team: the same tasks, a job each.
        pTeam->Run(A - 1, [&](int i) { products(i + 2); });
        pTeam->Run(nPieces, updates);
    } else {
        // One region for both (neither allocates nor throws): the products,
        // a task a row, then the columns' updates, a task a piece of columns.
#pragma omp parallel num_threads(nThreads) if (nThreads > 1)
        {
#pragma omp for schedule(dynamic, 1)
            for (int a = 2; a <= A; ++a)
                products(a);
#pragma omp for schedule(dynamic, 1)
            for (int piece = 0; piece < nPieces; ++piece)
                updates(piece);
        }
    }
    if (bC) {
        w.RecountMisVal();
        return w;
    }
    // (W's rows are W*'s now, complete as W was)
    return FirstResponseColumn(W.MatrixMultiply(C, true, false, true), K);
}

NCYOrthogonalPLS::NCYOrthogonalPLS()
    : mpP(std::make_unique<FMatrix>()),
      mpW(std::make_unique<FMatrix>()),
      mpT(std::make_unique<FMatrix>()),
      mpXRes(std::make_unique<FMatrix>()),
      mpY(std::make_unique<FMatrix>())
{}

NCYOrthogonalPLS::NCYOrthogonalPLS(const NCDataMatrix<float>* pX, const NCDataMatrix<float>* pY, int iMaxIterations,
                                   int iNumPLSComponents)
    : miMaxIterations(iMaxIterations), miNumPLSComponents(iNumPLSComponents)
{
    if (pX->SizeRows() != pY->SizeRows())
        throw NCInternalError("NCYOrthogonalPLS::NCYOrthogonalPLS");
    for (int i = 1; i <= pX->SizeRows(); ++i) {
        if (HasRowWithoutValues(*pX, i))
            throw NCError(ExceptionMessage("The X matrix contains at least one row with only missing values."));
        if (HasRowWithoutValues(*pY, i))
            throw NCError(ExceptionMessage("The Y matrix contains at least one row with only missing values."));
    }
    // Y's copy for the Y space (SetupYPCA) with its rows in one block: a row
    // of a value or a few for each observation, made private by the Y
    // space's first update and freed with it, took most of that set-up
    // row by row.
    mpY = std::make_unique<FMatrix>(*pY, FMatrix::OneBlock{});
    mpXRes = std::make_unique<FMatrix>(*pX);
    mpT = std::make_unique<FMatrix>(0, pX->SizeRows());
    mpP = std::make_unique<FMatrix>(0, pX->SizeColumns());
    mpW = std::make_unique<FMatrix>(0, pX->SizeColumns());
}

NCYOrthogonalPLS::NCYOrthogonalPLS(const NCYOrthogonalPLS& other)
    : UStreamBase(other),
      mpP(CopyOf(other.mpP)),
      mpW(CopyOf(other.mpW)),
      mpT(CopyOf(other.mpT)),
      mpXRes(CopyOf(other.mpXRes)),
      mpY(CopyOf(other.mpY)),
      mpYPCAScores(CopyOf(other.mpYPCAScores)),
      mpYPCAScoresInv(CopyOf(other.mpYPCAScoresInv)),
      miNumComponents(other.miNumComponents),
      miMaxIterations(other.miMaxIterations),
      miNumPLSComponents(other.miNumPLSComponents)
{}

NCYOrthogonalPLS::~NCYOrthogonalPLS() = default;

void NCYOrthogonalPLS::SetupYPCA()
{
    if (!mpY)
        ThrowAborted();
    NCPCA pca(mpY.get(), miMaxIterations);
    mpY.reset();
    PCA_SS_ComponentValidator validator(nullptr, 0.001f);
    validator.SetPCAModel(&pca);
    while (validator.IsValid()) {
        pca.NextComponent(nullptr);
        pca.CalculateResiduals();
    }
    if (pca.miNumComponents == 0)
        ThrowAborted();
    // (the scores' transpose, a row of a value or a few an observation, in
    // one block as Y's copy is)
    auto pScores = std::make_unique<FMatrix>(*pca.mpScores, FMatrix::OneBlockTransposed{});
    auto pInv = std::make_unique<FMatrix>(*pScores);
    pInv->TransformToMprim_mul_M();
    if (!pInv->TransformToInverse())
        ThrowAborted();
    mpYPCAScores = std::move(pScores);
    mpYPCAScoresInv = std::move(pInv);
}

FVector NCYOrthogonalPLS::YOrthogonalPart(const FVector& v) const
{
    const FMatrix& Ty = *mpYPCAScores;
    FVector z(Ty.SizeColumns(), 0.0f);
    if (Ty.GetNumMisVal() > 0 || v.GetNumMisVal() > 0)
        Ty.PreMultiplyMisVal(v, z);
    else
        Ty.PreMultiplyNonMisVal(v, z);
    FVector a(Ty.SizeColumns(), 0.0f);
    mpYPCAScoresInv->MulMat(z, a);
    FVector vhat(Ty.SizeRows(), 0.0f);
    Ty.MulMat(a, vhat);
    FVector r(v.Size(), 0.0f);
    for (int i = 1; i <= v.Size(); ++i)
        r(i, (v[i] == kMis || vhat[i] == kMis) ? kMis : v[i] - vhat[i]);
    return r;
}

void NCYOrthogonalPLS::NextComponent(bool bShowProgress, const long double* pKnownSS, long double* pResultSS)
{
    // A cancel seen by the inner PCA and PLS cores ends the component like
    // a cancel of this core's own handle.
    try {
        NextComponentImpl(bShowProgress, pKnownSS, pResultSS);
    } catch (const CancelException&) {
        ThrowAborted();
    }
}

void NCYOrthogonalPLS::NextComponentImpl(bool bShowProgress, const long double* pKnownSS, long double* pResultSS)
{
    // One team of threads for the component's passes (about a hundred, each
    // of a few hundred microseconds on several threads): an OpenMP region a
    // pass waited, on a loaded machine, for members held off their cores.
    // Where the residual is complete no pass opens a region, and the team's
    // helpers are kept from one component to the next, asleep between them:
    // the runtime's threads of the caller's earlier regions as the team, or
    // a team started for the component, cost a wait for the slowest helper
    // at the component's start and at its end, 5 to 25 ms of a component of
    // about 100 ms on a loaded machine.
    const long long llElements = static_cast<long long>(mpXRes->SizeRows()) * mpXRes->SizeColumns();
    const int nTeam = NCCVParallel::TeamSize(llElements, mpXRes->SizeRows());
    const auto component = [&] { ComponentOnTeam(bShowProgress, pKnownSS, pResultSS); };
    if (mpXRes->GetNumMisVal() == 0) {
        // (a component of 500 x 2,000 at eight threads took about 58 ms
        // after the scaling's region, 47 ms with its threads ended; no pass
        // on complete residuals opens a region, so none starts them again)
        if (nTeam > 1)
            NCBlockThreads::EndRuntimeIdleThreads();
        NCBlockThreads::RunWithKeptTeam(nTeam, component);
    } else {
        const NCBlockThreads::TeamScope team(nTeam);
        component();
    }
}

void NCYOrthogonalPLS::ComponentOnTeam(bool bShowProgress, const long double* pKnownSS, long double* pResultSS)
{
    FVector w;
    // The row step of the residual on w where it is known: the start PCA's
    // last row step is the stabilised step on its loading, the plain one's
    // bits where PlainRowStepIsStabilised.
    FVector tKnown;
    {
        NCPCA pca(mpXRes.get(), miMaxIterations);
        pca.NextComponent(nullptr);
        w = (*pca.mpLoadings)[1];
        if (mpXRes->SizeRows() > 1 && PlainRowStepIsStabilised(*mpXRes, w))
            tKnown = (*pca.mpScores)[1];
    }
    if (!mpYPCAScores)
        SetupYPCA();
    std::string title = dv3::gettext("Y-Orthogonal PLS Component %1%");
    const std::string number = std::to_string(miNumComponents + 1);
    if (const auto pos = title.find("%1%"); pos != std::string::npos)
        title.replace(pos, 3, number);
    NCProgress progress(title, -1.0f, 0.0f, true, bShowProgress, true, std::string());

    int passes = 0;
    double measure = 0;
    // Every round's inner PLS starts from this residual.
    const long double ssRes = pKnownSS != nullptr ? *pKnownSS : mpXRes->GetSS();
    // The residual the last round's inner PLS left, for the next round's
    // (RefilledResidual).
    std::unique_ptr<FMatrix> pLastResidual;
    do {
        const FVector wOld = w;
        const FVector tStar = YOrthogonalPart(passes == 0 && tKnown.Size() > 0 ? tKnown : mpXRes->RegressRows(w));
        std::unique_ptr<FMatrix> pStart = RefilledResidual(std::move(pLastResidual), *mpXRes);
        NCPLS pls(pStart ? pStart.get() : mpXRes.get(), &tStar, miMaxIterations);
        // (the inner PLS's copy then its rows' one owner)
        pStart.reset();
        OSCPLSComponentValidator validator(&pls, miNumPLSComponents, ssRes);
        // The validator's test of the residual's sum of squares is put to
        // each component, which takes it from its own pass over the rows (the
        // same verdict, without a pass of its own).
        const auto admits = [&](long double ss) { return validator.AdmitsSS(ss); };
        const auto spin = [&] {
            if (!progress.NextSpin())
                ThrowAborted();
        };
        // Each component's residuals are formed by the next one, in the pass
        // of its first column step (the inner PLS ends with its
        // coefficients: the last residuals are not needed).
        while (validator.HasRoom()) {
            try {
                if (!pls.NextComponentIf(admits, spin, nullptr, nullptr, false, true, pls.miNumComponents > 0))
                    break;
            } catch (const NCError& e) {
                if (e.GetLevel() == NCError::Level1 && pls.miNumComponents > 0)
                    break;
                throw;
            }
        }
        progress.SpinDone();
        w = NCYOrthogonalPLSDetail::InnerCoefficients(pls, mpXRes->SizeColumns());
        pLastResidual = std::move(pls.mpXResiduals);
        NCNipalsBounds::Normalise(w);
        const float d = w.Difference(wOld);
        float value = 1.0f;
        if (d < 1e-30f) {
            measure = -1;
        } else {
            measure = (std::log10(static_cast<double>(d)) + 7.0) * 10.0;
            value = static_cast<float>(-measure);
        }
        if (!progress.SetValueInternal(value))
            ThrowAborted();
        ++passes;
    } while (measure > 0 && passes < miMaxIterations);
    ReleaseOnTeam(std::move(pLastResidual));

    // The score and the loading from one pass where the residual is
    // complete, the deflation with the residual's sum of squares from
    // another.
    FVector t(mpXRes->SizeRows()), p(mpXRes->SizeColumns(), 0.0f);
    if (!NCNipalsBounds::PlainRowsThenColumns(*mpXRes, w, t, p))
        p = NCO2PLSDetail::RegressColumnsOn(*mpXRes, t);
    NCO2PLSDetail::AppendRow(*mpT, t);
    NCO2PLSDetail::AppendRow(*mpW, w);
    NCO2PLSDetail::AppendRow(*mpP, p);
    long double ss = 0;
    const bool bSS = pResultSS != nullptr && NCNipalsBounds::DeflateSumOfSquares(*mpXRes, t, p, ss);
    if (!bSS) {
        NCO2PLSDetail::Deflate(*mpXRes, t, p);
        if (pResultSS != nullptr)
            ss = mpXRes->GetSS();
    }
    if (pResultSS != nullptr)
        *pResultSS = ss;
    ++miNumComponents;
}

void NCYOrthogonalPLS::RemoveComponent()
{
    if (miNumComponents <= 0)
        return;
    const int a = mpP->SizeRows();
    const FVector p = (*mpP)[a];
    mpP->RemoveRows(a, 1);
    mpXRes->AddVprimV((*mpT)[mpT->SizeRows()], p, 1.0f);
    mpT->RemoveRows(mpT->SizeRows(), 1);
    mpW->RemoveRows(mpW->SizeRows(), 1);
    --miNumComponents;
}

void NCYOrthogonalPLS::CalculateResiduals(NCDataMatrix<float>* pM) const
{
    for (int k = 1; k <= mpW->SizeRows(); ++k) {
        const FVector t = pM->RegressRows((*mpW)[k]);
        pM->AddVprimV(t, (*mpP)[k], -1.0f);
    }
}

NCDataMatrix<float> NCYOrthogonalPLS::GetWStarPrim() const
{
    return NCPLS::GetWStarPrim(*mpW, *mpP);
}

float NCYOrthogonalPLS::GetYAngle(const NCDataVector<float>* pV)
{
    if (!mpYPCAScores)
        SetupYPCA();
    const FVector r = YOrthogonalPart(*pV);
    const long double vr = *pV * r;
    const long double vv = *pV * *pV;
    const long double rr = r * r;
    // A zero vector has no Y-related part: 90. A vector wholly in the Y space leaves no Y-orthogonal part, where
    // the measure tends to 45.
    if (vv == 0)
        return 90.0f;
    const long double denom = std::sqrt(vv * rr);
    long double c = denom > 0 ? vr / denom : 0.0L;
    c = std::clamp(c, -1.0L, 1.0L);
    return static_cast<float>(90.0L - std::acos(c) * 90.0L / static_cast<long double>(M_PI));
}

bool NCYOrthogonalPLS::UStreamableWrite(std::ostream& os)
{
    return StreamRecord::WriteDirectory(os, 8, [&](OutputStreamDirectory& dir) {
        WriteToStreamDir(*mpP, dir, 0);
        WriteToStreamDir(*mpW, dir, 1);
        WriteToStreamDir(*mpT, dir, 2);
        WriteToStreamDir(*mpXRes, dir, 3);
        if (mpYPCAScores)
            WriteToStreamDir(*mpYPCAScores, dir, 4);
        if (mpYPCAScoresInv)
            WriteToStreamDir(*mpYPCAScoresInv, dir, 5);
        WriteToStreamDir(static_cast<std::int32_t>(miNumComponents), dir, 6);
        WriteToStreamDir(static_cast<std::int32_t>(miMaxIterations), dir, 7);
    });
}

// The walk has checked the stored version (the record's readable range).
bool NCYOrthogonalPLS::UStreamableRead(std::istream& is)
{
    return UStreamableReadBases(is) && ReadStreamDirectory(is);
}

bool NCYOrthogonalPLS::ReadStreamDirectory(std::istream& is)
{
    mpY.reset();
    return StreamRecord::ReadDirectory(is, [&](InputStreamDirectory& dir) {
        FMatrix P, W, T, E, Ty, TyInv;
        std::int32_t nComp = 0, nMax = 0;
        ReadFromStreamDir(P, dir, 0, true);
        ReadFromStreamDir(W, dir, 1, true);
        ReadFromStreamDir(T, dir, 2, true);
        ReadFromStreamDir(E, dir, 3, true);
        const bool bTy = ReadFromStreamDir(Ty, dir, 4, false);
        const bool bInv = ReadFromStreamDir(TyInv, dir, 5, false);
        ReadFromStreamDir(nComp, dir, 6, true);
        ReadFromStreamDir(nMax, dir, 7, true);
        // A damaged stream must not give a core whose parts disagree.
        if (P.SizeRows() != W.SizeRows() || P.SizeRows() != T.SizeRows() || nComp != P.SizeRows() ||
            (P.SizeRows() > 0 && (P.SizeColumns() != E.SizeColumns() || T.SizeColumns() != E.SizeRows())) ||
            (bTy && bInv && (TyInv.SizeRows() != Ty.SizeColumns() || TyInv.SizeColumns() != Ty.SizeColumns())) ||
            bTy != bInv)
            return false;
        *mpP = P;
        *mpW = W;
        *mpT = T;
        *mpXRes = E;
        mpYPCAScores = bTy ? std::make_unique<FMatrix>(Ty) : nullptr;
        mpYPCAScoresInv = bInv ? std::make_unique<FMatrix>(TyInv) : nullptr;
        miNumComponents = nComp;
        miMaxIterations = nMax;
        return true;
    });
}

// ---- OSCPLSComponentValidator -----------------------------------------------------------------

OSCPLSComponentValidator::OSCPLSComponentValidator(NCPLS* pPLS, int iMaxComponents)
    : OSCPLSComponentValidator(pPLS, iMaxComponents, pPLS->mpXResiduals->GetSS())
{}

OSCPLSComponentValidator::OSCPLSComponentValidator(NCPLS* pPLS, int iMaxComponents, long double ss) : mpPLS(pPLS)
{
    const FMatrix& E = *pPLS->mpXResiduals;
    const long double limit = 0.0001L * ss;
    mfSSLimit = std::isfinite(static_cast<double>(limit)) && limit <= std::numeric_limits<float>::max()
                    ? static_cast<float>(limit)
                    : std::numeric_limits<float>::max();
    const int m = std::min(E.SizeColumns(), E.SizeRows());
    int n = iMaxComponents <= 0 ? (m + 1) / 2 : std::min(iMaxComponents, (3 * m + 3) / 4);
    miMaxComponents = std::min(n, 25);
}

bool OSCPLSComponentValidator::HasRoom() const
{
    return mpPLS->miNumComponents < miMaxComponents;
}

bool OSCPLSComponentValidator::AdmitsSS(long double ss) const
{
    return !(ss < mfSSLimit);
}

bool OSCPLSComponentValidator::IsValid()
{
    return HasRoom() && AdmitsSS(mpPLS->mpXResiduals->GetSS());
}
