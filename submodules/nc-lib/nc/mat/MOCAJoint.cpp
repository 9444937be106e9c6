// One joint component of a combination of blocks: the consensus iteration
// between per-block OPLS models and a PCA of their predictions, and the
// one-component OPLS model of a single y column it is built from.
#include <algorithm>
#include <cmath>
#include <exception>

#include "nc/mat/MOCA.h"
#include "nc/mat/MOCANumerics.h"
#include "nc/mat/MOCAOPLSCalc.h"
#include "nc/mat/O2PLSCrossValidation.h"
#include "nc/mat/O2PLSPrediction.h"
#include "nc/util/MissingValue.h"
#include "utl/Exception.h"
#include "utl/Precondition.h"

using NCMissing::kMis;
using NCMissing::kMisInt;

namespace
{
using FMatrix = NCDataMatrix<float>;
using FVector = NCDataVector<float>;

constexpr int kMaxJointIterations = 200;
constexpr int kMaxConsensusIterations = 100;

// Sum of squares of a complete row vector held as the single row of R.
long double RowSS(const FMatrix& R)
{
    long double s = 0.0L;
    for (int j = 1; j <= R.SizeColumns(); ++j)
        s += static_cast<long double>(R[1][j]) * R[1][j];
    return s;
}

// column' E: the 1 x K product of an N x 1 column with the N x K matrix E.
FMatrix RowTimes(const FMatrix& column, const FMatrix& E)
{
    return column.MatrixMultiply(E, true, false, false);
}

// Scales t to unit sample standard deviation over its present values; a
// vector with fewer than two values or no spread is left unchanged.
void ScaleToUnitDeviation(FVector& t)
{
    const long double sd = t.GetStdDev();
    if (sd > 0.0L && std::isfinite(static_cast<double>(sd)) && t.Size() - t.GetNumMisVal() >= 2)
        FVector::Multiply(t, t, 1.0L / sd);
}

// First score of a one-component PCA as a vector, empty when none was found.
FVector FirstScore(const FMatrix& X, NCProgress& rProgress)
{
    FMatrix T, P;
    PCA(X, T, P, &rProgress, 1, 1e-6, nullptr, kMaxJointIterations);
    if (T.SizeRows() == 0 || T.SizeColumns() == 0)
        return FVector();
    return T[1];
}
} // namespace

OPLSCalc::OPLSCalc(const FMatrix& X, const FMatrix& y, double dReferenceSS, NCProgress& rProgress,
                   const NCIntegralVector<int, kMisInt>& obsGroups, Mode mode)
    : NCO2PLS(X, y, true, kMaxJointIterations)
{
    if (mode == Mode::EstimateOrthogonal) {
        Fit(1, EstimateNumOrtogonalComponents(X, y, dReferenceSS), 0);
        return;
    }
    Fit(1, 0, 0);
    DV_PRECONDITION(obsGroups.Size() == X.SizeRows());
    int largest = -1;
    for (int i = 1; i <= obsGroups.Size(); ++i)
        largest = std::max(largest, obsGroups[i]);
    const O2PLSCrossValidation cv(&mX, &mY, largest + 1, &rProgress, &obsGroups, kMaxJointIterations, 1, 0, 0);
    const int R = std::min(cv.miNumPredComp, static_cast<int>(cv.mYPredCVProgression.size()));
    const int N = X.SizeRows();
    if (R <= 0)
        return;
    mYPredCV = FMatrix(R, N, kMis);
    for (int r = 1; r <= R; ++r) {
        // Row i of the progression matrix is observation i, predicted by the
        // round that left it out.
        const FMatrix& pred = cv.mYPredCVProgression[static_cast<std::size_t>(r - 1)];
        if (pred.SizeRows() != N || pred.SizeColumns() < 1)
            continue;
        for (int i = 1; i <= N; ++i)
            mYPredCV(r, i, pred[i][1]);
    }
}

int OPLSCalc::EstimateNumOrtogonalComponents(const FMatrix& X, const FMatrix& y, double dReferenceSS)
{
    DV_PRECONDITION(y.SizeRows() == X.SizeRows() && y.SizeColumns() == 1);
    DV_PRECONDITION(X.GetNumMisVal() == 0 && y.GetNumMisVal() == 0);
    const int maxA = std::min(X.SizeRows(), X.SizeColumns()) - 1;
    // Without a reference there is nothing the 0.1 % rule could measure.
    if (maxA <= 0 || !(dReferenceSS > 0.0) || !std::isfinite(dReferenceSS))
        return 0;
    FMatrix E = X;
    long double ssPrev = E.GetSS();
    for (int k = 1; k <= maxA; ++k) {
        FMatrix w = RowTimes(y, E); // 1 x K
        NormalizeRows(w);
        const FMatrix t = E.MatrixMultiply(w, false, true, false); // N x 1
        const float invTT = 1.0F / static_cast<float>(t.GetSS());
        FMatrix p = RowTimes(t, E); // 1 x K
        FMatrix wo(1, X.SizeColumns(), 0.0F);
        for (int j = 1; j <= X.SizeColumns(); ++j) {
            p(1, j, p[1][j] * invTT);
            wo(1, j, p[1][j] - w[1][j]);
        }
        if (std::sqrt(static_cast<double>(RowSS(wo))) < 1e-5)
            return k - 1;
        NormalizeRows(wo);
        const FMatrix to = E.MatrixMultiply(wo, false, true, false); // N x 1
        const long double toto = to.GetSS();
        FMatrix po = RowTimes(to, E);
        for (int j = 1; j <= X.SizeColumns(); ++j)
            po(1, j, static_cast<float>(po[1][j] / toto));
        E -= to.MatrixMultiply(po, false, false, false);
        const long double ss = E.GetSS();
        if (!((ssPrev - ss) / dReferenceSS >= 0.001L))
            return k - 1;
        ssPrev = ss;
    }
    return maxA;
}

float OPLSCalc::FitR2() const
{
    if (mT.SizeRows() == 0 || mBt.SizeRows() == 0 || mQ.SizeRows() == 0)
        return kMis;
    const float b = mBt[1][1];
    const float q = mQ[1][1];
    FMatrix residual = mY;
    for (int i = 1; i <= mY.SizeRows(); ++i)
        residual(i, 1, mY[i][1] - mT[1][i] * b * q);
    const long double ss = mY.GetColumnSS(1, 0.0L);
    if (!(ss > 0.0L))
        return kMis;
    return static_cast<float>((ss - residual.GetColumnSS(1, 0.0L)) / ss);
}

std::shared_ptr<MOCA::BlockDataList> MOCA::MOCACalculation(std::vector<FloatMatrix> D, Combination c,
                                                           const std::vector<double>& refSS, FloatVector* pStatistics,
                                                           std::vector<FloatMatrix>* pPredictions,
                                                           NCProgress& rProgress) const
{
    DV_PRECONDITION(refSS.size() == D.size());
    auto result = std::make_shared<BlockDataList>(D.size());
    if (pStatistics != nullptr)
        *pStatistics = FloatVector(static_cast<int>(D.size()), kMis);
    if (D.empty() || c.empty())
        return result;
    const int N = D[c.front()].SizeRows();

    FloatMatrix Xc(N, 0, kMis);
    for (const auto b : c)
        if (D[b].SizeColumns() > 0)
            Xc.ConcatColumns(D[b]);
    FloatVector t = FirstScore(Xc, rProgress);

    const auto degenerate = [&]() {
        for (const auto b : c) {
            BlockData& r = (*result)[b];
            const int K = D[b].SizeColumns();
            r.mTj.push_back(std::make_shared<FloatVector>(N, 0.0F));
            r.mPj.push_back(std::make_shared<FloatVector>(K, 0.0F));
            r.mWj.push_back(std::make_shared<FloatVector>(K, 0.0F));
            r.mfBlockWeight = kMis;
            if (pStatistics != nullptr)
                (*pStatistics)(static_cast<int>(b) + 1, kMis);
        }
        return result;
    };
    if (t.Size() == 0 || t.GetSS() < 1e-6L)
        return degenerate();

    // Consensus iterations between the blocks' OPLS predictions and their PCA.
    FloatVector tUsed;
    FloatMatrix Ykept;
    for (int it = 1; it <= kMaxConsensusIterations; ++it) {
        ScaleToUnitDeviation(t);
        FloatMatrix Ypred(N, 0, kMis);
        try {
            const FloatMatrix y = ColumnMatrix(t);
            for (const auto b : c) {
                const OPLSCalc model(D[b], y, refSS[b], rProgress, mObsCVGroups, OPLSCalc::Mode::EstimateOrthogonal);
                const NCO2PLSYPred pred(&model.mX, &model, 0);
                Ypred.ConcatColumns(pred.GetPrediction());
            }
        } catch (const Exception&) {
            break;
        } catch (const std::exception&) {
            break;
        }
        tUsed = t;
        Ykept = Ypred;
        DV_PRECONDITION_MSG(Ypred.SizeRows() > 0, "Ypred.SizeRows() > 0");
        const FloatVector tNew = FirstScore(Ypred, rProgress);
        if (tNew.Size() == 0)
            break;
        t = tNew;
        if (std::fabs(static_cast<double>(tUsed.Correlation_Mean(t))) > 0.999)
            break;
    }
    // Not even the first block models could be built: no consensus exists.
    if (tUsed.Size() == 0)
        return degenerate();

    // Block weights: the loadings of the PCA of the kept predictions, with the
    // sign that makes most of them positive. Equal weights when it fails.
    const int n = static_cast<int>(c.size());
    FloatVector weights(n, static_cast<float>(1.0 / std::sqrt(static_cast<double>(n))));
    {
        FloatMatrix T, P;
        PCA(Ykept, T, P, &rProgress, 1, 1e-6, nullptr, kMaxJointIterations);
        if (P.SizeRows() > 0 && P.SizeColumns() == n)
            weights = P[1];
    }
    OrientBlockWeights(weights);

    const FloatMatrix y = ColumnMatrix(tUsed);
    for (int j = 1; j <= n; ++j) {
        const auto b = c[static_cast<std::size_t>(j - 1)];
        BlockData& r = (*result)[b];
        r.mfBlockWeight = weights[j];
        {
            const OPLSCalc model(D[b], y, refSS[b], rProgress, mObsCVGroups, OPLSCalc::Mode::EstimateOrthogonal);
            r.mTj.push_back(std::make_shared<FloatVector>(model.mT[1]));
            r.mPj.push_back(std::make_shared<FloatVector>(model.mP[1]));
            r.mWj.push_back(std::make_shared<FloatVector>(model.mW[1]));
        }
        if (pStatistics != nullptr) {
            DV_PRECONDITION(pPredictions != nullptr);
            if (pPredictions->empty())
                pPredictions->resize(D.size());
            const OPLSCalc cv(D[b], y, refSS[b], rProgress, mObsCVGroups, OPLSCalc::Mode::CrossValidate);
            (*pStatistics)(static_cast<int>(b) + 1, cv.FitR2());
            (*pPredictions)[b] = cv.mYPredCV;
        }
    }
    return result;
}
