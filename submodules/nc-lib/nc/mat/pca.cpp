/*
 * Extracts principal components one at a time by alternating column and row regressions on the
 * stored residuals. Each finished component becomes one more row of the loadings and of the
 * scores, and the component count follows those rows. Residuals are the state that links the
 * calls: NextComponent reads them and CalculateResiduals subtracts the newest component, so a
 * caller alternates the two. A static rule turns fit and cross-validation figures into a verdict,
 * and the stream functions save and restore the whole core. For a first component alone, a free
 * function takes a shorter road through a cross-product matrix when no cell is missing.
 */
#include "nc/mat/pca.h"

#include <cmath>
#include <cstdint>
#include <istream>
#include <ostream>
#include <string>

#include "dvstream/GenericStreamFuncs.h"
#include "dvstream/StreamDirectory.h"
#include "dvstream/StreamRecord.h"
#include "nc/mat/kernels/NipalsBounds.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"
#include "nc/util/ncprogr.h"
#include "utl/Exception.h"
#include "utl/Locales.h"
#include "utl/Precondition.h"

using NCMissing::kMis;
using NCMissing::kMisDouble;
using NCMissing::kMisInt;

DV_USTREAMABLE_DEFINE_RECORD(NCPCA, 2, 2, "NCPCA");

namespace NCPCADetail
{
double ConvergenceMeasure(long double d)
{
    // The guard keeps zero away from log10. A change of 1e-4 gives 10 * (-4 + 10) = 60, and 1e-10
    // gives 0, where the loops testing this value stop.
    if (d > 1e-30L)
        return static_cast<double>(10.0L * (std::log10(d) + 10.0L));
    return -1.0;
}

void ReplacePlaceholder(std::string& rText, const char* szPlaceholder, int iValue)
{
    const std::string strPlaceholder = szPlaceholder;
    const std::string strNumber = std::to_string(iValue);
    // The search resumes behind the inserted number, so replaced text is not scanned again.
    for (size_t pos = rText.find(strPlaceholder); pos != std::string::npos;
         pos = rText.find(strPlaceholder, pos + strNumber.size()))
        rText.replace(pos, strPlaceholder.size(), strNumber);
}

std::string ComponentTitle(const char* szText, int iComponent)
{
    // Translation comes first because the lookup needs the text with its placeholder still in it.
    std::string str = dv3::gettext(szText, std::locale());
    ReplacePlaceholder(str, "%1%", iComponent);
    return str;
}

void RegressColumns(const NCDataMatrix<float>& X, const NCDataVector<float>& v,
                    const NCIntegralVector<int, kMisInt>* pGroups, int iGroup, NCDataVector<float>& rResult,
                    long double* pSS)
{
    // The group variant has no output for the sum of squares, so it is formed separately here,
    // over all of X including the group left out.
    if (pGroups) {
        if (pSS != nullptr)
            *pSS = X.GetSS();
        X.SpecialNipalsRegressColumnsFixImpl(v, pGroups, iGroup, rResult);
    } else
        X.SpecialNipalsRegressColumnsFixImpl(v, rResult, pSS);
    // The container's kernel gives 0 for an entirely missing column when the
    // regressor has missing values too; such a column has no coefficient.
    if (X.GetNumMisVal() > 0 && v.GetNumMisVal() > 0)
        for (int j = 1; j <= X.SizeColumns(); ++j)
            if (X.GetNumColMisVal(j) == X.SizeRows() && rResult[j] != kMis)
                rResult(j, kMis);
}

// Repeats v <- Mv / |Mv| from the first column of M until v settles. The result has unit length,
// which GetFirstPrincipalComponent relies on when it takes it as a loading.
NCDataVector<float> PowerIterate(const NCDataMatrix<float>& M, int iMaxIterations)
{
    DV_PRECONDITION(M.SizeRows() == M.SizeColumns());
    NCDataVector<float> v(M.SizeRows());
    // An empty matrix has no column 1 to start from.
    if (M.SizeColumns() == 0)
        return v;
    M.GetColumnImpl(1, v);
    v.Normalise();
    NCDataVector<float> w(M.SizeRows());
    for (int iIter = 1;; ++iIter) {
        M.MulMat(v, w);
        w.Normalise();
        const double c = ConvergenceMeasure(w.Difference(v));
        v = w;
        // After the assignment v and w may share one buffer; w needs its own before the next
        // product reads v and writes w.
        w.ForceUnlink();
        // The test follows the product, so a limit of 100 allows up to 101 products and a limit of
        // 0 still does one.
        if (iIter > iMaxIterations || c <= 0)
            break;
    }
    return v;
}
} // namespace NCPCADetail

using NCPCADetail::ConvergenceMeasure;

// The matrices are empty but allocated, because ReadStreamDirectory assigns through these
// pointers.
NCPCA::NCPCA()
    : mpLoadings(std::make_unique<NCDataMatrix<float>>()),
      mpScores(std::make_unique<NCDataMatrix<float>>()),
      mpResiduals(std::make_unique<NCDataMatrix<float>>())
{}

// Loadings and scores start with no rows but with their final widths, K and N. The residuals are
// the core's own copy of X, which later deflation changes.
NCPCA::NCPCA(const NCDataMatrix<float>* pX, int iMaxIterations)
    : mpLoadings(std::make_unique<NCDataMatrix<float>>(0, pX->SizeColumns())),
      mpScores(std::make_unique<NCDataMatrix<float>>(0, pX->SizeRows())),
      mpResiduals(std::make_unique<NCDataMatrix<float>>(*pX)),
      miMaxIterations(iMaxIterations)
{}

NCPCA::NCPCA(const NCDataMatrix<float>* pResiduals, const NCDataMatrix<float>* pLoadings,
             const NCDataMatrix<float>* pScores, int iMaxIterations)
    : mpLoadings(std::make_unique<NCDataMatrix<float>>(*pLoadings)),
      mpScores(std::make_unique<NCDataMatrix<float>>(*pScores)),
      mpResiduals(std::make_unique<NCDataMatrix<float>>(*pResiduals)),
      miMaxIterations(iMaxIterations)
{
    DV_PRECONDITION(pLoadings->SizeRows() == pScores->SizeRows());
    // The count is taken from the rows, so the next component continues after the restored ones.
    miNumComponents = pLoadings->SizeRows();
}

NCPCA::~NCPCA() = default;

// Works on the current residuals and does not change them. Calling it again without
// CalculateResiduals in between would start from the same matrix and find the same direction
// again.
bool NCPCA::NextComponent(NCProgress* pProgress, const NCIntegralVector<int, kMisInt>* pGroups, int iLeftOutGroup,
                          const NCDataVector<float>* pStartScore)
{
    const NCDataMatrix<float>& X = *mpResiduals;
    const int N = X.SizeRows();
    const int K = X.SizeColumns();
    const int A = miNumComponents + 1;
    NCDataVector<float> p(K);
    NCDataVector<float> t;
    int iIterations = 0;

    // Without observations or variables there is no score to form.
    if (N == 0 || K == 0)
        throw NCError(ExceptionMessage("PCA component could not be computed."), NCError::Level2);
    if (N == 1) {
        // A single row is its own component, with no iteration needed: the row (3, 4) has length
        // 5, giving p = (0.6, 0.8) and t = 5.
        p = X[1];
        const long double length = p.Normalise();
        if (length == kMisDouble)
            throw NCError(ExceptionMessage("PCA component could not be computed."), NCError::Level2);
        t = NCDataVector<float>(1, static_cast<float>(length));
        iIterations = 1;
    } else {
        DV_PRECONDITION(pGroups == nullptr || pGroups->Size() == K);
        DV_PRECONDITION(pStartScore == nullptr || pStartScore->Size() == N);
        if (pStartScore)
            t = *pStartScore;
        else {
            t = NCDataVector<float>(N);
            X.GetNIPALSStartColumnImpl(t);
        }
        NCDataVector<float> told;
        std::unique_ptr<NCProgress> pOwnProgress;
        double c = 0;
        do {
            // The previous score is kept because convergence is judged on the change of t, not of
            // p.
            told = t;
            NCPCADetail::RegressColumns(X, t, pGroups, iLeftOutGroup, p);
            // (the quotients in double lanes where they decide the float)
            NCNipalsBounds::Normalise(p);
            // The loading must have unit length before this step, since the scores carry the scale
            // of the component.
            X.SpecialNipalsRegressRowsFixImpl(p, pGroups, iLeftOutGroup, t);
            const long double d = t.Difference(told);
            if (d == kMisDouble)
                throw NCError(ExceptionMessage("PCA component could not be computed."), NCError::Level2);
            c = ConvergenceMeasure(d);
            ++iIterations;
            // Without a caller's reporter this is null in the first iteration; it is used from the
            // second on, when the own reporter exists.
            NCProgress* pReporter = pProgress ? pProgress : pOwnProgress.get();
            if (iIterations == 1) {
                // The negated measure rises towards 0 as the iteration converges. A first change
                // of 1e-2 gives the range -80 to 0, and a later change of 1e-6 reports -40, half
                // way.
                if (pProgress)
                    pProgress->SetRangeInternal(static_cast<float>(-c), 0.0f);
                else
                    pOwnProgress =
                        std::make_unique<NCProgress>(NCPCADetail::ComponentTitle("PC Component %1%", A),
                                                     static_cast<float>(-c), 0.0f, false, false, true, std::string());
            } else if (!pReporter->SetValueInternal(static_cast<float>(-c))) {
                // Thrown before any row is inserted, so cancelling leaves the earlier components
                // as they were.
                throw CancelException(ExceptionMessage("Calculations of", "PC component aborted."));
            }
        } while (c > 0 && iIterations < miMaxIterations);
    }

    // The count advances only with the rows, so that a failed component
    // leaves P, T and the count in step.
    miIterations = iIterations;
    mpLoadings->InsertRow(mpLoadings->SizeRows() + 1, p);
    mpScores->InsertRow(mpScores->SizeRows() + 1, t);
    miNumComponents = A;
    return true;
}

// Call it once for each component: a second call would subtract the same t p' again.
NCDataMatrix<float>& NCPCA::CalculateResiduals()
{
    DV_PRECONDITION_MSG(miNumComponents > 0 && mpScores->SizeRows() >= miNumComponents,
                        "CalculateResiduals needs a component");
    return mpResiduals->AddVprimV((*mpScores)[miNumComponents], (*mpLoadings)[miNumComponents], -1.0f);
}

// The tests run in a fixed order and the first that applies decides: too few degrees of freedom,
// too little explained, Q2 overall, then Q2 by variable. A component left at U is settled by the
// call for the next one, through rPrevious.
SignificanceE::Significance NCPCA::GetSignificance(float fEigenLimit, bool bCentred, int A,
                                                   SignificanceE::Significance& rPrevious, int N, int K, float fR2X,
                                                   const NCDataVector<float>& R2PerVar, float fEigen,
                                                   float fEigenPrevious, float fQ2, const NCDataVector<float>& Q2PerVar,
                                                   float fQ2Lim, int iExtraComponents)
{
    using S = SignificanceE;
    const int m = A + iExtraComponents;
    // Integer halves: centred data with N = 10 gives 9 / 2 = 4, so m = 5 already ends in N3.
    const int HN = (bCentred ? N - 1 : N) / 2;
    const int HK = K / 2;
    const float fDiff = std::fabs(fEigen - fEigenPrevious);
    const double r = static_cast<double>(fDiff) / static_cast<double>(fEigenPrevious);
    const bool bBig = fEigen > 1.5f;
    // The number of variables that must pass is sqrt(K) up to 25 and a fifth of K above; both give
    // 5 at K = 25, and K = 100 needs 20.
    const float G = K <= 25 ? std::sqrt(static_cast<float>(K)) : 0.2f * static_cast<float>(K);
    int nQ = 0;
    for (int j = 1; j <= Q2PerVar.Size(); ++j)
        if (Q2PerVar[j] > fQ2Lim)
            ++nQ;
    // The small tolerance keeps rounding in G from failing a count that equals it.
    const bool bVariableTest = static_cast<float>(nQ) >= G - 0.00001f;
    const bool bFollowUp = A > 1 && rPrevious == S::U;

    // A pending U before a component that fails becomes NS as well.
    auto NotSignificant = [&](S::Significance verdict) {
        if (bFollowUp)
            rPrevious = S::NS;
        return verdict;
    };
    // A pending U is accepted as R5 when the two eigenvalues lie close together: 2.0 followed by
    // 1.9 gives r = 0.05, which passes a limit of 0.1. Otherwise it becomes NS, while the current
    // component keeps its own verdict.
    auto Significant = [&](S::Significance verdict) {
        if (bFollowUp)
            rPrevious = static_cast<double>(fEigenLimit) > r ? S::R5 : S::NS;
        return verdict;
    };
    // Two undetermined components in a row are both NS, so U does not carry on from one to the
    // next.
    auto Undetermined = [&]() { return bFollowUp ? NotSignificant(S::NS) : S::U; };

    if (HN < m || HK < m)
        return NotSignificant(S::N3);
    // A component explaining under 1% overall still goes on if it explains more than 2% of at
    // least one variable.
    if (fR2X < 0.01f) {
        bool bAnyVariable = false;
        for (int j = 1; j <= R2PerVar.Size(); ++j)
            if (R2PerVar[j] > 0.02f)
                bAnyVariable = true;
        if (K <= 0 || !bAnyVariable)
            return NotSignificant(S::N4);
    }
    if (fQ2 > fQ2Lim)
        return Significant(S::R1);
    // With 30 or more variables, an eigenvalue of 1.5 or less bars the test by variable.
    if (!bBig && K >= 30)
        return Undetermined();
    if (bVariableTest)
        return Significant(S::R2);
    return Undetermined();
}

bool NCPCA::UStreamableWrite(std::ostream& os)
{
    // Item numbers and types must match those in ReadStreamDirectory. The component count is not
    // stored, as it follows from the loadings.
    return StreamRecord::WriteDirectory(os, 5, [&](OutputStreamDirectory& dir) {
        WriteToStreamDir(*mpLoadings, dir, 0);
        WriteToStreamDir(*mpScores, dir, 1);
        WriteToStreamDir(*mpResiduals, dir, 2);
        WriteToStreamDir(static_cast<std::int32_t>(miMaxIterations), dir, 3);
        WriteToStreamDir(static_cast<std::int32_t>(miIterations), dir, 4);
    });
}

// The walk has checked the stored version (the record's readable range).
bool NCPCA::UStreamableRead(std::istream& is)
{
    return UStreamableReadBases(is) && ReadStreamDirectory(is);
}

bool NCPCA::ReadStreamDirectory(std::istream& is)
{
    return StreamRecord::ReadDirectory(is, [&](InputStreamDirectory& dir) {
        // Everything is read into locals first, so a rejected stream leaves the core's members
        // untouched. Residuals without rows are accepted, and their size is then not compared.
        NCDataMatrix<float> P, T, E;
        std::int32_t iMax = 0, iIter = 0;
        ReadFromStreamDir(P, dir, 0, true);
        ReadFromStreamDir(T, dir, 1, true);
        ReadFromStreamDir(E, dir, 2, true);
        ReadFromStreamDir(iMax, dir, 3, true);
        ReadFromStreamDir(iIter, dir, 4, true);
        // A damaged stream must not give a core whose rows disagree.
        if (P.SizeRows() != T.SizeRows() || (E.SizeRows() > 0 && E.SizeColumns() != P.SizeColumns()) ||
            (E.SizeRows() > 0 && E.SizeRows() != T.SizeColumns()))
            return false;
        *mpLoadings = P;
        *mpScores = T;
        *mpResiduals = E;
        miMaxIterations = iMax;
        miIterations = iIter;
        miNumComponents = P.SizeRows();
        return true;
    });
}

void GetFirstPrincipalComponent(const NCDataMatrix<float>& X, NCDataVector<float>& rScores,
                                NCDataVector<float>& rLoadings, int iMaxIterations)
{
    // The cross-product road is kept for complete data; with missing cells the NIPALS core does
    // the work, and its exceptions reach the caller.
    if (X.GetNumMisVal() > 0) {
        NCPCA pca(&X, iMaxIterations);
        pca.NextComponent(nullptr);
        rScores = (*pca.mpScores)[1];
        rLoadings = (*pca.mpLoadings)[1];
        return;
    }
    const int N = X.SizeRows();
    const int K = X.SizeColumns();
    rScores = NCDataVector<float>(N);
    rLoadings = NCDataVector<float>(K);
    if (N == 0 || K == 0)
        return;
    // Iterates on the smaller cross-product: 5 rows and 1000 columns need a 5 x 5 matrix instead
    // of 1000 x 1000.
    if (N < K) {
        const NCDataMatrix<float> M = X.MatrixMultiply(X, false, true, false);
        const NCDataVector<float> t = NCPCADetail::PowerIterate(M, iMaxIterations);
        X.SpecialNipalsRegressColumnsFixImpl(t, rLoadings);
        rLoadings.Normalise();
        // The vector from the power iteration has unit length, so the scores are formed anew from
        // the loading to get their scale.
        X.SpecialNipalsRegressRowsFixImpl(rLoadings, nullptr, kMisInt, rScores);
    } else {
        // Here the eigenvector has one value per variable and is the loading itself, so one row
        // regression completes the pair.
        const NCDataMatrix<float> M = X.MatrixMultiply(X, true, false, false);
        rLoadings = NCPCADetail::PowerIterate(M, iMaxIterations);
        X.SpecialNipalsRegressRowsFixImpl(rLoadings, nullptr, kMisInt, rScores);
    }
}
