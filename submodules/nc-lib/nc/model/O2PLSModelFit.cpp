// NCO2PLSModel: fitting with given or automatically chosen counts, the
// cross-validation and its consistency rules, sign alignment, and storing.
#include "nc/model/O2PLSModel.h"

#include <algorithm>
#include <cstdio>

#include "nc/mat/O2PLS.h"
#include "nc/mat/O2PLSCrossValidation.h"
#include "nc/mat/O2PLSPrediction.h"
#include "nc/model/ModelProject.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"
#include "nc/util/ncprogr.h"
#include "utl/UserComm.h"

namespace
{
using NCMissing::kMis;
using NCMissing::kMisInt;
// kNA fills the verdict lists when no cross-validation ran, and kN4 is what CheckR2Y writes over
// the verdict of a component that explains too little of Y. Neither passes IsSignificantVerdict.
constexpr int kNA = 7, kN4 = 5;

// Tests against a fixed list of codes, so a code outside it, 5 and 7 included, reads as not
// significant.
bool IsSignificantVerdict(int v)
{
    return v == 0 || v == 1 || v == 2 || v == 8 || v == 9;
}

// Keeps a negative, automatic count from lowering the sums in Fit: A = 2 with Ax = -1 must count
// as 2 components, not 1.
int Max0(int x)
{
    return x > 0 ? x : 0;
}

std::string ComponentText(int A, int Ax, int Ay, int Px, int Py)
{
    char buf[96];
    // The residual counts appear when at least one of them is non-zero: 2+1+0 without them,
    // 2+1+0+0+1 when Py is 1.
    if (Px == 0 && Py == 0)
        std::snprintf(buf, sizeof buf, "%i+%i+%i", A, Ax, Ay);
    else
        std::snprintf(buf, sizeof buf, "%i+%i+%i+%i+%i", A, Ax, Ay, Px, Py);
    return buf;
}

NCIntegralVector<int, kMisInt> Verdicts(int n, int v)
{
    NCIntegralVector<int, kMisInt> r;
    // Positions are 1-based, so Size() + 1 appends. With n = 0 the list stays empty.
    for (int i = 0; i < n; ++i)
        r.InsertValues(r.Size() + 1, 1, v);
    return r;
}

// Column sums of squares about zero (missing skipped; -99 for an empty
// column) and their total over the present ones.
NCDataVector<float> ColumnSSTotal(const NCDataMatrix<float>& Y, double& rTotal)
{
    NCDataVector<float> v(Y.SizeColumns(), kMis);
    rTotal = 0;
    for (int j = 1; j <= Y.SizeColumns(); ++j) {
        const long double s = Y.GetColumnSS(j, 0);
        v(j, static_cast<float>(s));
        // An empty column keeps its marker in v but must stay out of the total, which it would
        // otherwise lower by 99.
        if (s != kMis)
            rTotal += static_cast<double>(s);
    }
    return v;
}

// Skips a pair when either value is missing and stops at the shorter vector. With no usable pair
// the result is 0, which the strict comparisons in AllignModels treat as no reason to flip.
long double Dot(const NCDataVector<float>& a, const NCDataVector<float>& b)
{
    long double s = 0;
    for (int i = 1; i <= std::min(a.Size(), b.Size()); ++i)
        if (a[i] != kMis && b[i] != kMis)
            s += static_cast<long double>(a[i]) * b[i];
    return s;
}

} // namespace

// ---- entry points --------------------------------------------------------------------------------------------

bool NCO2PLSModel::TryFit(NCProgress* pProgress, int A, int Ax, int Ay, int Px, int Py)
{
    // Turns an NCError into false and lets other exception types through. False means that the
    // requested fit failed, not that the model is empty, because Fit may have brought the former
    // components back before throwing.
    try {
        Fit(pProgress, A, Ax, Ay, Px, Py);
        return true;
    } catch (const NCError&) {
        return false;
    }
}

void NCO2PLSModel::FitModelCopy(PredictiveModel& rCopy, NCProgress& rProgress) const
{
    // A reference cast throws std::bad_cast if the copy is of another model type.
    auto& copy = dynamic_cast<NCO2PLSModel&>(rCopy);
    // The stored side counts include the residual PCA components, while Fit wants the two kinds
    // apart. A stored X count of 3 with 1 residual component is passed on as Ax = 2 and Px = 1.
    copy.Fit(&rProgress, GetComponents(), miXSideOrthogonalComponents - miNumXResidualPCAComponents,
             miYSideOrthogonalComponents - miNumYResidualPCAComponents, miNumXResidualPCAComponents,
             miNumYResidualPCAComponents);
}

// A < 0 asks for an automatic choice and A = 0 for the zero-component model. The checks throw
// outside the try block below, so a refused request does not trigger the refit of the former
// model.
void NCO2PLSModel::Fit(NCProgress* pProgress, int A, int Ax, int Ay, int Px, int Py)
{
    // A request that mixes given and automatic counts is refused by the
    // cross-validation. Without one nothing would look at it and an
    // automatic orthogonal count would be stored as it is: refuse it here.
    if (A > 0 && (Ax < 0 || Ay < 0) && !GetModelOptions().mbCrossValidate)
        throw NCError(ExceptionMessage("The numbers of orthogonal components must be given when the number of "
                                       "predictive components is given."));
    // Data that is already loaded is kept; loading happens just when the X matrix has neither rows
    // nor columns.
    if (mXData.SizeRows() == 0 && mXData.SizeColumns() == 0)
        LoadWSData();
    // A negative, automatic count does not make this call and relies on the setting as it stands.
    // DoFit asks GetCalculatePCAOnResiduals before it adds residual components.
    if (Px > 0 || Py > 0)
        CalculatePCAOnResiduals(true);
    const int N = mXData.SizeRows(), K = mXData.SizeColumns(), M = mYData.SizeColumns();
    if (N < 2)
        throw NCError(ExceptionMessage("There is not enough observations to fit an OPLS model."));
    // Just a given A is checked against the data size; for an automatic choice the counts are not
    // known yet.
    if (A > 0) {
        const std::string text = ComponentText(A, Ax, Ay, Px, Py);
        // The X block first, then the Y block: each by its observations, then by its terms.
        const int nX = A + Max0(Ax) + Max0(Px), nY = A + Max0(Ay) + Max0(Py);
        const auto tooFewObservations = [&] {
            return NCError(ExceptionMessage("The workset does not have enough observations to fit {1} components.") %
                           text);
        };
        // Centring uses up one observation. With N = 5, centred X, A = 2, Ax = 1 and Px = 1 the
        // result is 5 - 4 - 1 = 0, which passes; Px = 2 gives -1 and throws.
        if (N - nX - (IsCentered() ? 1 : 0) < 0)
            throw tooFewObservations();
        if (K - nX < 0)
            throw NCError(ExceptionMessage("The workset does not have enough X-variables to fit {1} components.") %
                          text);
        if (N - nY - (IsYCentered() ? 1 : 0) < 0)
            throw tooFewObservations();
        if (M - nY < 0)
            throw NCError(ExceptionMessage("The workset does not have enough Y-variables to fit {1} components.") %
                          text);
    }
    // Read before DoFit, which overwrites these members. The refit in the handler below needs the
    // old values.
    const int Aprev = GetComponents(), Aoprev = miXSideOrthogonalComponents, Ayoprev = miYSideOrthogonalComponents;
    const int Pxprev = miNumXResidualPCAComponents, Pyprev = miNumYResidualPCAComponents;

    // DoFit takes a reference, so a caller without a progress object gets a local one. Its owner
    // is declared outside the if so that it lives through the fit.
    std::unique_ptr<NCProgress> pOwn;
    if (!pProgress) {
        pOwn = std::make_unique<NCProgress>("", 0.0f, 1.0f, false, false, false, "");
        pProgress = pOwn.get();
    }
    try {
        DoFit(*pProgress, A, Ax, Ay, Px, Py);
    } catch (const Exception&) {
        // Without former components there is nothing to bring back, and a model copy is left to
        // its owner; both pass the error straight on.
        if (Aprev <= 0 || mbIsModelCopy)
            throw;
        // The former model comes back; a progress handle the user cancelled
        // is not reused for it.
        NCProgress refit("", 0.0f, 1.0f, false, false, false, "");
        // The old side counts include residual PCA components, which are taken out here and passed
        // separately. If this refit throws too, its exception leaves instead of the first one.
        DoFit(refit, Aprev, Aoprev - Pxprev, Ayoprev - Pyprev, Pxprev, Pyprev);
        // The caller still learns that its request failed, although the model now holds the former
        // components again.
        throw;
    }
}

// ---- the pipeline -----------------------------------------------------------------------------------------

void NCO2PLSModel::DoFit(NCProgress& rProgress, int A, int Ax, int Ay, int Px, int Py)
{
    // The order of work depends on who chooses the counts. Given counts are fitted first and
    // cross-validated afterwards; automatic counts come out of the cross-validation, so the core
    // is fitted after it. Alignment, copying into the members, residual PCA, statistics and
    // storing follow in that order.
    try {
        if (GetComponents() > 0 || miXSideOrthogonalComponents > 0 || miYSideOrthogonalComponents > 0)
            SetZeroComponentModel(false);
        rProgress.SetRangeInternal(0.0f, 5.0f);
        const NCModelOptions& o = GetModelOptions();
        // An automatic choice runs the cross-validation even when the option is off, because the
        // counts come from it.
        const bool bAuto = A < 0;
        // Thrown inside the try block, so a model that is not a copy is set to zero components
        // before the error reaches Fit.
        if (bAuto && o.miCVRounds < 2)
            throw NCError(ExceptionMessage("The number of components can only be chosen automatically with at "
                                           "least 2 cross-validation rounds."));
        // No predictive component asked for: nothing is fitted, the
        // zero-component model is stored.
        const bool bCV = A != 0 && (bAuto || o.mbCrossValidate);

        // The estimator fills the gaps in these copies, and the core and the cross-validation work
        // on them. mXData and mYData keep their missing cells, which TakeCore looks at later.
        NCDataMatrix<float> Xc = mXData, Yc = mYData;
        if (A != 0 && (Xc.GetNumMisVal() > 0 || Yc.GetNumMisVal() > 0)) {
            rProgress.PushSubRangeInternal(0.0f, 1.0f, "");
            PLSMissingValueEstimator(Xc, Yc, true, &rProgress);
            rProgress.PopSubRange();
        }
        NCO2PLS core(Xc, Yc, true, o.miMaxIterations);
        // OrthogonalConsistency needs a fitted core, so given counts are fitted before the
        // cross-validation. FitCore may lower A, Ax and Ay, and the cross-validation then runs
        // with the lowered counts.
        if (!bAuto && A > 0) {
            rProgress.SetText("Fitting model");
            FitCore(rProgress, core, A, Ax, Ay, false);
        }
        rProgress.SetValueInternal(1.0f);

        std::unique_ptr<O2PLSCrossValidation> pCV;
        // Each call replaces the former result, so pCV describes the counts of the latest call.
        // The constructor does the work: the chosen counts are read from the object straight after
        // it.
        const auto crossValidate = [&](int a, int ax, int ay) {
            const NCIntegralVector<int, kMisInt> groups = GetObservationCVGroupsVector();
            pCV = std::make_unique<O2PLSCrossValidation>(&Xc, &Yc, o.miCVRounds, &rProgress, &groups, o.miMaxIterations,
                                                         a, ax, ay);
        };
        if (bCV) {
            rProgress.PushSubRangeInternal(1.0f, 4.0f, "");
            rProgress.SetText("Cross validating model");
            crossValidate(A, Ax, Ay);
            A = pCV->miNumPredComp;
            Ax = pCV->miNumXOrthComp;
            Ay = pCV->miNumYOrthComp;
            if (!bAuto) {
                const int ax0 = Ax, ay0 = Ay;
                if (OrthogonalConsistency(core, *pCV, Ax, Ay)) {
                    // A bit for each side that was cut: 1 for X, 2 for Y, 3 for both. Ax going
                    // from 3 to 1 with Ay unchanged gives 1.
                    const int side = (Ax != ax0 ? 1 : 0) | (Ay != ay0 ? 2 : 0);
                    if (UserComm* pSink = UserComm::GetUserComm())
                        pSink->FatalError(
                            UserCommMessage(NCO2PLSDimensionalityException::FormatException(
                                static_cast<NCO2PLSDimensionalityException::Dimensionality>(side), Ax, Ay)),
                            UserCommMessage(ExceptionMessage("DialogCaption", "OPLS")));
                    // The cut counts need a new core and a new cross-validation, or the stored
                    // loadings and the cross-validation sets would differ in their number of
                    // components.
                    FitCore(rProgress, core, A, Ax, Ay, false);
                    crossValidate(A, Ax, Ay);
                }
            }
            rProgress.PopSubRange();
        }

        if (A > 0) {
            // The counts were not the user's own, so the quiet flag suppresses the message if the
            // core has to lower them.
            if (bAuto) {
                rProgress.SetText("Final estimation of OPLS prediction model");
                FitCore(rProgress, core, A, Ax, Ay, true);
            }
            if (pCV) {
                // Called for given counts as well, because it may rewrite verdicts in pCV that are
                // stored later. Its return value changes A just for an automatic choice.
                const int k = CheckR2Y(core, *pCV);
                if (bAuto && k != pCV->miNumPredComp) {
                    A = k;
                    if (A > 0) {
                        crossValidate(A, Ax, Ay);
                        FitCore(rProgress, core, A, Ax, Ay, false);
                    }
                }
            }
        }
        // Orthogonal components are not kept without a predictive one, and the residual PCA in the
        // other branch is not reached, so Px and Py have no effect here.
        if (A <= 0) {
            A = Ax = Ay = 0;
            miNumComponents = 0;
        } else {
            // Must come before the results are taken over: it changes signs in both core and pCV,
            // and the members are copied from them.
            AllignModels(pCV != nullptr, A, Ax, Ay, core, pCV.get());
            // Comes before the residual PCA, which appends to the verdict lists and sets filled
            // here. In the reverse order its entries would be overwritten.
            if (pCV)
                TakeCrossValidation(*pCV);
            else {
                mPredictiveSignificance = Verdicts(A, kNA);
                mXOrthogonalSignificance = Verdicts(Ax, kNA);
                mYOrthogonalSignificance = Verdicts(Ay, kNA);
            }
            rProgress.SetValueInternal(5.0f);
            TakeCore(core, Xc, Yc, A, Ax, Ay, pCV.get());

            if (GetCalculatePCAOnResiduals() && (Px != 0 || Py != 0))
                CalculatePCAOnResiduals(Px, Py, rProgress);
            // Read after the residual PCA, so the count includes its components; the Q2 limits and
            // the DModX residuals below use that larger number.
            const int Ao = miXSideOrthogonalComponents;
            const int N = SizeObservations();
            for (int a = 1; a <= A; ++a) {
                miNumComponents = a;
                // mQ2 is cumulative and 1-based, while mPcv and mTcv are 0-based vectors, hence
                // the a - 1 there. Without cross-validation the values are missing and the
                // pointers null.
                const float q2cum = pCV && a <= pCV->mQ2.Size() ? pCV->mQ2[a] : kMis;
                const float q2prev = a == 1 ? 0.0f : (pCV && a - 1 <= pCV->mQ2.Size() ? pCV->mQ2[a - 1] : kMis);
                // The component's own share is the step between two cumulative values: 0.50
                // followed by 0.62 gives 0.12 for component 2. One missing cumulative value makes
                // this difference and the next one missing.
                const float q2 = q2cum == kMis || q2prev == kMis ? kMis : q2cum - q2prev;
                const NCDataMatrix<float>* pPcv =
                    pCV && a <= static_cast<int>(pCV->mPcv.size()) ? &pCV->mPcv[static_cast<size_t>(a - 1)] : nullptr;
                const NCDataMatrix<float>* pTcv =
                    pCV && a <= static_cast<int>(pCV->mTcv.size()) ? &pCV->mTcv[static_cast<size_t>(a - 1)] : nullptr;
                PostComponent(a, mT, pPcv, pTcv, q2, q2cum, O2PLSCrossValidation::GetQ2Lim(N, a + Ao), 0);
            }
            mDModX.InsertRow(mDModX.SizeRows() + 1, CalculateDMod(GetRawXResiduals(A, Ao, 0), GetDFDueToComp(A),
                                                                  IsCentered(), N, nullptr, nullptr));
            SaveSSXandSSY();
            // Tests the member, which includes residual PCA components in Y, so even one of those
            // turns the progression off. Ax is the count without the residual components in X.
            if (A == 1 && miYSideOrthogonalComponents == 0)
                R2CumProgression(Xc, Yc, Ax);
        }
        // A copy must not write to the project or announce a change for the model it was made
        // from.
        if (!mbIsModelCopy) {
            SaveToProject();
            ProjectionModel::GetProject()->ComponentsChanged(GetModelNumber());
        }
        ClearCache();
    } catch (...) {
        if (!mbIsModelCopy) {
            // The zero-component model is what the project keeps; a failure
            // to store it does not hide the fit's own error.
            try {
                SetZeroComponentModel(false);
                ProjectionModel::GetProject()->ComponentsChanged(GetModelNumber());
            } catch (const Exception&) {
            }
        }
        // The inner handler has ended by now, so this rethrows the error of the fit and not one
        // from storing.
        throw;
    }
}

// Tries the wanted counts once. If the core reports that they cannot be reached, the counts
// carried by the exception are fitted instead and handed back through A, Ax and Ay, so callers
// must go on with the changed values. A failure of the second attempt is not caught here.
void NCO2PLSModel::FitCore(NCProgress& rProgress, NCO2PLS& rCore, int& A, int& Ax, int& Ay, bool bQuiet)
{
    try {
        rCore.Fit(A, Ax, Ay);
    } catch (const NCO2PLSDimensionalityException& e) {
        if (!bQuiet) {
            rProgress.Hide();
            if (UserComm* pSink = UserComm::GetUserComm())
                pSink->FatalError(UserCommMessage(e.GetMessageList()),
                                  UserCommMessage(ExceptionMessage("Dialog caption", "Fitting Model")));
            rProgress.Show();
        }
        A = e.miPredictive;
        Ax = e.miXOrthogonal;
        Ay = e.miYOrthogonal;
        rCore.UnFit();
        rCore.Fit(A, Ax, Ay);
    }
}

// Cuts Ax or Ay where orthogonal components without a significant verdict go along with too much
// explained variation in the other block. Returns true if either count was cut, and the caller
// must then fit again.
bool NCO2PLSModel::OrthogonalConsistency(const NCO2PLS& rCore, const O2PLSCVResults& rCV, int& Ax, int& Ay) const
{
    const auto walk = [](const NCDataMatrix<float>& scores, const NCDataMatrix<float>& loadings,
                         const NCIntegralVector<int, kMisInt>& verdicts, float total, int& rCount) {
        long double E = 0;
        bool bTesting = false;
        for (int j = 1; j <= rCount; ++j) {
            for (int i = 1; i <= scores.SizeColumns(); ++i)
                for (int l = 1; l <= loadings.SizeColumns(); ++l) {
                    // Squares each cell of the score-by-loading product, so E becomes the sum of
                    // squares that components 1 to j account for in the other block.
                    const long double v = static_cast<long double>(scores[j][i]) * loadings[j][l];
                    E += v * v;
                }
            // Testing starts at the first component without a significant verdict and stays on,
            // but E also holds the significant ones before it. With a total of 100, E of 3 and
            // then 6, and component 2 not significant, 0.06 exceeds 0.05 and the count becomes 1.
            if (!bTesting && (j > verdicts.Size() || !IsSignificantVerdict(verdicts[j])))
                bTesting = true;
            if (bTesting && total > 0 && E / total > 0.05L) {
                rCount = j - 1;
                return true;
            }
        }
        return false;
    };
    // Both walks run before the results are combined; a direct || would skip the Y side whenever
    // the X side was cut. X-side components are measured against SSY, Y-side ones against SSX.
    const bool bX = walk(rCore.mTo, rCore.mS, rCV.mXOrthSig, rCore.mfSSY, Ax);
    const bool bY = walk(rCore.mUo, rCore.mR, rCV.mYOrthSig, rCore.mfSSX, Ay);
    return bX || bY;
}

// Peels the predicted part of Y off component by component and marks those that explain too
// little, whatever the cross-validation said of them. The verdicts are changed in rCV itself.
int NCO2PLSModel::CheckR2Y(const NCO2PLS& rCore, O2PLSCVResults& rCV) const
{
    const int A = rCore.mT.SizeRows(), N = rCore.mT.SizeColumns();
    // A copy, because the loop subtracts each component from it and mYData must stay as it is.
    NCDataMatrix<float> Y = mYData;
    const NCDataMatrix<float> Uhat = rCore.PredictedYScores(A, N);
    double s0 = 0, prevTotal = 0;
    NCDataVector<float> prev = ColumnSSTotal(Y, s0);
    prevTotal = s0;
    int result = A;
    for (int k = 1; k <= A; ++k) {
        Y.AddVprimV(Uhat[k], rCore.mQ[k], -1.0f);
        double total = 0;
        const NCDataVector<float> now = ColumnSSTotal(Y, total);
        const double E = prevTotal - total;
        bool bColumnGain = false;
        // The gain is relative to what the column still had before this component, not to its
        // start: from 10 down to 9.6 is 4 percent and counts. The test for zero avoids a division
        // by zero.
        for (int j = 1; j <= now.Size(); ++j)
            if (prev[j] != kMis && now[j] != kMis && prev[j] != 0 && (prev[j] - now[j]) / prev[j] > 0.03f)
                bColumnGain = true;
        // Both limits must be missed. With s0 = 200 a drop of 1.5 is 0.0075 and below 0.01, yet
        // one column gaining over 3 percent keeps the verdict.
        if (s0 > 0 && E / s0 < 0.01 && !bColumnGain && k <= rCV.mPredSig.Size())
            rCV.mPredSig(k) = kN4;
        if (k > rCV.mPredSig.Size() || !IsSignificantVerdict(rCV.mPredSig[k]))
            result = std::min(result, k);
        prev = now;
        prevTotal = total;
    }
    return result;
}

// The sign of a component is arbitrary as long as its scores and loadings change together.
// Predictive signs are settled on the core first and the cross-validation follows them; for
// orthogonal components the core follows the cross-validation.
void NCO2PLSModel::AllignModels(bool bCrossValidated, int A, int Ax, int Ay, NCO2PLS& rCore, O2PLSCVResults* pCV) const
{
    // A two-column Y: component k points from the first towards the second column.
    if (rCore.mY.SizeColumns() == 2 && mTwoColumnY.SizeColumns() == 2 &&
        mTwoColumnY.SizeRows() == rCore.mT.SizeColumns()) {
        std::vector<bool> fx(static_cast<size_t>(A), false), fy(static_cast<size_t>(A), false);
        bool bAny = false;
        for (int k = 1; k <= A; ++k) {
            const long double v1 = Dot(mTwoColumnY.GetColumn(1), rCore.mT[k]);
            const long double v2 = Dot(mTwoColumnY.GetColumn(2), rCore.mT[k]);
            const long double w1 = Dot(mTwoColumnY.GetColumn(1), rCore.mU[k]);
            const long double w2 = Dot(mTwoColumnY.GetColumn(2), rCore.mU[k]);
            // A larger product with the first column means that the scores point towards it, so
            // the component is flipped: 4 and -3 become -4 and 3. X and Y scores are judged
            // separately, and a tie stays as it is.
            fx[static_cast<size_t>(k - 1)] = v1 > v2;
            fy[static_cast<size_t>(k - 1)] = w1 > w2;
            bAny = bAny || v1 > v2 || w1 > w2;
        }
        if (bAny)
            rCore.FlipPredictiveModel(fx, fy);
    }
    if (!bCrossValidated || !pCV)
        return;
    std::vector<bool> fx(static_cast<size_t>(A), false), fy(static_cast<size_t>(A), false);
    for (int k = 1; k <= A && k <= static_cast<int>(pCV->mPcv.size()); ++k) {
        const auto& Pcv = pCV->mPcv[static_cast<size_t>(k - 1)];
        // The first round's loadings stand for the whole component; a negative product means that
        // they point against the core.
        if (Pcv.SizeRows() > 0 && Dot(rCore.mP[k], Pcv[1]) < 0)
            fx[static_cast<size_t>(k - 1)] = true;
        if (k <= static_cast<int>(pCV->mQcv.size())) {
            const auto& Qcv = pCV->mQcv[static_cast<size_t>(k - 1)];
            if (Qcv.SizeRows() > 0 && Dot(rCore.mQ[k], Qcv[1]) < 0)
                fy[static_cast<size_t>(k - 1)] = true;
        }
    }
    // Changes the cross-validation and not the core, whose predictive signs may just have been set
    // from the two Y columns.
    pCV->FlipPredictiveModel(fx, fy);
    std::vector<bool> ox(static_cast<size_t>(Ax), false), oy(static_cast<size_t>(Ay), false);
    for (int k = 1; k <= Ax && k <= static_cast<int>(pCV->mPocv.size()); ++k) {
        const auto& Pocv = pCV->mPocv[static_cast<size_t>(k - 1)];
        ox[static_cast<size_t>(k - 1)] = Pocv.SizeRows() > 0 && Dot(rCore.mPo[k], Pocv[1]) < 0;
    }
    for (int k = 1; k <= Ay && k <= static_cast<int>(pCV->mCocv.size()); ++k) {
        const auto& Cocv = pCV->mCocv[static_cast<size_t>(k - 1)];
        oy[static_cast<size_t>(k - 1)] = Cocv.SizeRows() > 0 && Dot(rCore.mCo[k], Cocv[1]) < 0;
    }
    if (Ax > 0)
        rCore.FlipXSideModel(ox);
    if (Ay > 0)
        rCore.FlipYSideModel(oy);
}

// Replaces the members instead of adding to them. Signs must already be aligned, since the sets
// are copied as they are.
void NCO2PLSModel::TakeCrossValidation(const O2PLSCVResults& rCV)
{
    mPredictiveSignificance = rCV.mPredSig;
    mXOrthogonalSignificance = rCV.mXOrthSig;
    mYOrthogonalSignificance = rCV.mYOrthSig;
    mpToCVSet = ConvertToMatrixVector(rCV.mTocv);
    mpWoCVSet = ConvertToMatrixVector(rCV.mWocv);
    mpPoCVSet = ConvertToMatrixVector(rCV.mPocv);
    mpSCVSet = ConvertToMatrixVector(rCV.mYOnToCV);
    mpUoCVSet = ConvertToMatrixVector(rCV.mUocv);
    mpUCVSet = ConvertToMatrixVector(rCV.mUcv);
    mpCoCVSet = ConvertToMatrixVector(rCV.mCocv);
    mpQoCVSet = ConvertToMatrixVector(rCV.mQocv);
    mpRCVSet = ConvertToMatrixVector(rCV.mXOnUoCV);
    mpBtCVSet = ConvertToMatrixVector(rCV.mInnerTUcv);
    mpBuCVSet = ConvertToMatrixVector(rCV.mInnerUTcv);
    mpQCVSet = ConvertToMatrixVector(rCV.mQcv);
    mpCCVSets = ConvertToMatrixVector(rCV.mCcv);
    mpWCVSets = ConvertToMatrixVector(rCV.mWcv);
    if (rCV.mPRESS.SizeRows() >= 1)
        mpCVSSY = std::make_unique<NCDataMatrix<float>>(rCV.mPRESS.GetRowSubMatrix(1, 1));
    mQ2CumProgression = rCV.mQ2Progression;
    mCVSSYProgression = rCV.mSSYTrainProgression;
    mCVSSXProgression = rCV.mSSXTrainProgression;
    mRMSEcvProgression = CalculateRMSEcvProgression(rCV.mYPredCVProgression);
    mpQ2VYCum = std::make_unique<NCDataMatrix<float>>(rCV.mQ2V);
    auto pQ2 = std::make_unique<NCDataMatrix<float>>(rCV.mQ2V);
    // Turns cumulative Q2 per Y variable into shares per component: rows of 0.40 and 0.55 give
    // 0.15 in row 2. Row 1 has no predecessor and stays; a missing value on either side makes the
    // difference missing.
    for (int r = pQ2->SizeRows(); r >= 2; --r)
        for (int j = 1; j <= pQ2->SizeColumns(); ++j) {
            const float a = rCV.mQ2V[r][j], b = rCV.mQ2V[r - 1][j];
            (*pQ2)(r, j, a == kMis || b == kMis ? kMis : a - b);
        }
    mpQ2VY = std::move(pQ2);
}

void NCO2PLSModel::TakeCore(const NCO2PLS& rCore, const NCDataMatrix<float>&, const NCDataMatrix<float>&, int A, int Ax,
                            int Ay, const O2PLSCVResults*)
{
    // With gaps in the original data the scores are computed anew from that data and the core's
    // model, because the core's own scores rest on estimated cells.
    if (mXData.GetNumMisVal() > 0 || mYData.GetNumMisVal() > 0) {
        const NCO2PLSYPred xpred(&mXData, &rCore, 0);
        const NCO2PLSXPred ypred(&mYData, &rCore, 0);
        mT = xpred.GetT();
        mTo = xpred.GetTo();
        mU = ypred.GetT();
        mUo = ypred.GetTo();
    } else {
        mT = rCore.mT;
        mTo = rCore.mTo;
        mU = rCore.mU;
        mUo = rCore.mUo;
    }
    mP = rCore.mP;
    mW = rCore.mW;
    mC = rCore.mC;
    mQ = rCore.mQ;
    mS = rCore.mS;
    mR = rCore.mR;
    mWo = rCore.mWo;
    mPo = rCore.mPo;
    mCo = rCore.mCo;
    mQo = rCore.mQo;
    mBt = rCore.mBt;
    mBu = rCore.mBu;
    // These counts do not include residual PCA components yet; CalculatePCAOnResiduals raises
    // them. The predictive count is set by the loop in DoFit.
    miXSideOrthogonalComponents = Ax;
    miYSideOrthogonalComponents = Ay;
    (void)A;
}

// Refits a one-component model for each number of X-side orthogonal components from 0 to Ax, so
// the result has Ax + 1 entries and costs as many fits.
void NCO2PLSModel::R2CumProgression(const NCDataMatrix<float>& Xc, const NCDataMatrix<float>& Yc, int Ax)
{
    const float SSY0 = GetSSY(0, 0, 0);
    mR2CumProgression.Clear();
    for (int i = 0; i <= Ax; ++i) {
        NCO2PLS core(Xc, Yc, false, GetModelOptions().miMaxIterations);
        core.Fit(1, i, 0);
        const NCO2PLSYPred pred(&mXData, &core, 0);
        const NCDataMatrix<float> P = pred.GetYPred(1);
        long double ss = 0;
        for (int r = 1; r <= mYData.SizeRows(); ++r)
            for (int j = 1; j <= mYData.SizeColumns(); ++j) {
                const float y = mYData[r][j], p = P[r][j];
                if (y == kMis)
                    continue;
                // A missing prediction counts as zero, so the whole y value goes into the
                // residual; a missing y was skipped above.
                const long double d = p == kMis ? y : static_cast<long double>(y) - p;
                ss += d * d;
            }
        // With SSY0 = 50 and a residual sum of 10 the entry is 0.8. A Y without variation gives a
        // missing value instead of a division by zero.
        mR2CumProgression.push_back(SSY0 == 0 ? kMis : static_cast<float>((SSY0 - ss) / SSY0));
    }
}
