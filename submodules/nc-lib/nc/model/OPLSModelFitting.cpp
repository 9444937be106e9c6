// Component fitting of the OPLS model of older releases: the predictive
// block in one core step, then one orthogonal component per step, each with
// its cross-validation, and the bookkeeping of Q2, sums of squares and
// verdicts.
#include <algorithm>
#include <sstream>
#include <string>

#include "nc/mat/opls.h"
#include "nc/mat/pca.h"
#include "nc/model/ModelFitRecovery.h"
#include "nc/model/OPLSModel.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"
#include "nc/util/ncprogr.h"
#include "utl/Exception.h"
#include "utl/Precondition.h"
#include "utl/UserComm.h"

namespace
{
using NCMissing::kMis;
using NCMissing::kMisInt;

// A progress call that returns false ends the step by exception, so nothing after it runs on a
// half-done result.
void CancelUnless(bool bGoOn)
{
    if (!bGoOn)
        throw CancelException(ExceptionMessage("OPLS component aborted."));
}

// With no UserComm registered the text is dropped. The function returns normally either way, so
// the caller must end the step itself.
void Fatal(const char* szText)
{
    if (UserComm* pSink = UserComm::GetUserComm())
        pSink->FatalError(UserCommMessage(ExceptionMessage(szText)),
                          UserCommMessage(ExceptionMessage("Dialog caption", "Calculating next component")));
}

// Scales an unlinked copy, so the caller's vector keeps its values; missing entries stay missing.
// Callers take row [1] of the one-row result for InsertRow.
NCDataMatrix<float> ScaledRow(const NCDataVector<float>& v, float f)
{
    NCDataVector<float> r = v;
    r.ForceUnlink();
    for (int j = 1; j <= r.Size(); ++j)
        if (r[j] != kMis)
            r(j, r[j] * f);
    NCDataMatrix<float> M(1, r.Size());
    M.SetRow(1, r);
    return M;
}
} // namespace

// Repeats single steps until the predictive block is complete. With A = 3 the first call runs
// three steps: the first fits the block and sets miPredictiveComponents, the other two only
// activate. A later call adds one orthogonal component. A failing step ends the loop with false.
bool NCOPLSModel::NextComponent(NCProgress* pProgress, bool bQuiet, bool)
{
    bool bOk = false;
    do
        bOk = PrivateNextComponent(pProgress, bQuiet);
    while (bOk && miNumComponents < miPredictiveComponents);
    return bOk;
}

bool NCOPLSModel::PrivateNextComponent(NCProgress* pProgress, bool bQuiet)
{
    try {
        GetOPLSObject();
    } catch (const NCError& e) {
        ModelFitRecovery::ReportPLS(e, pProgress);
        return false;
    }
    // A quiet call without a progress object leaves pProgress null, hence the test before each use
    // below.
    std::unique_ptr<NCProgress> pLocal;
    if (!pProgress && !bQuiet) {
        pLocal = std::make_unique<NCProgress>(std::string(), 0.0f, 1.0f, false, true, true, std::string());
        pProgress = pLocal.get();
    }
    const int R = mModelOptions.miCVRounds;
    const bool bCV = R > 0 && mModelOptions.mbCrossValidate;
    const int calc = miComputedComponents, inUse = miNumComponents;
    // The range stays 1 when the core already holds the next predictive component and the step
    // merely activates it.
    float x = 1.0f;
    if (calc >= CorePredictive())
        x = bCV ? static_cast<float>(R + 2) : 2.0f;
    if (pProgress) {
        pProgress->SetText(NCPCADetail::ComponentTitle("OPLS Component %1%", calc + 1));
        pProgress->SetRangeInternal(0.0f, x);
    }
    // These limits matter only when something new must be computed. With 10 centred observations,
    // 9 components are the most that can be fitted.
    if (inUse == calc) {
        const int N = SizeObservations(), Nc = mbCentered ? N - 1 : N;
        if (calc == Nc) {
            Fatal("The workset does not have enough observations to calculate more components.");
            return false;
        }
        if (calc == SizeXTerms()) {
            Fatal("The workset does not have enough variables to calculate more components.");
            return false;
        }
    }
    // Components computed earlier but not in use are brought back one at a time, without refitting
    // or new cross-validation.
    if (inUse < calc) {
        SetComponent(inUse + 1);
        miNumComponents = inUse + 1;
    } else {
        // The whole model as it was: a failure puts back every member the
        // step had replaced, not only the core.
        std::ostringstream snapshot(std::ios::out | std::ios::binary);
        snapshot << static_cast<const UStreamBase&>(*this);
        try {
            bool bComputed = false;
            // True for the first step, when both counts are 0, and again once the whole block is
            // active. In between, the core already holds the component.
            if (calc >= CorePredictive()) {
                if (pProgress)
                    CancelUnless(pProgress->PushSubRangeInternal(0.0f, 1.0f, std::string()));
                mpOPLS->NextComponent(pProgress);
                if (pProgress)
                    CancelUnless(pProgress->PopSubRange());
                bComputed = true;
            }
            std::unique_ptr<OPLSCrossValidation> pCV;
            // The block is cross-validated as a unit in the first step, so components 2..A get no
            // run of their own. Orthogonal steps continue from the stored group models and are
            // skipped if the first step left none.
            if (bCV && (calc == 0 || (calc >= miPredictiveComponents && !mCVData.mWLists.empty()))) {
                if (pProgress)
                    CancelUnless(pProgress->PushSubRangeInternal(1.0f, static_cast<float>(R), std::string()));
                // The user's groups are used only if there is one per row of X and each index lies
                // in 0..G-1. With R = 7 and 5 rows, G is 5 and an index of 5 discards the whole
                // assignment.
                const int G = calc == 0 ? std::min(R, mX.SizeRows()) : static_cast<int>(mCVData.mWLists.size());
                NCIntegralVector<int, kMisInt>* pGroups = nullptr;
                if (mpObsCVGroups && mpObsCVGroups->Size() == mX.SizeRows()) {
                    bool bFit = true;
                    for (int i = 1; i <= mpObsCVGroups->Size() && bFit; ++i)
                        bFit = (*mpObsCVGroups)[i] >= 0 && (*mpObsCVGroups)[i] < G;
                    if (bFit)
                        pGroups = mpObsCVGroups.get();
                }
                if (calc == 0) {
                    pCV = std::make_unique<OPLSCrossValidation>(&mX, &mY, CorePredictive(), R, pProgress, pGroups);
                    // The option takes over the number of groups really used, which later steps
                    // and the predictions read as the round count.
                    mModelOptions.miCVRounds = pCV->miNumGroups;
                } else {
                    pCV = std::make_unique<OPLSCrossValidation>(&mX, &mY, &mCVData, pGroups);
                    pCV->NextComponent(pProgress);
                }
                if (pProgress)
                    CancelUnless(pProgress->PopSubRange());
                // One entry is appended per cross-validated level, so index 0 belongs to the bare
                // predictive block and index l to l orthogonal components.
                mCVData = pCV->mData;
                mTCVSetsByLevel.push_back(pCV->mGroupT);
                mToCVSets.push_back(pCV->mGroupTo);
                mCVPredictionErrors.push_back(mY - pCV->mYPredCV);
            }
            if (bComputed) {
                // The core keeps W, P and C for every level, so those lists are replaced whole. It
                // has T and U only for the current level, so these are appended, once per core
                // step.
                mWMatrices = mpOPLS->mWMatrices;
                mPMatrices = mpOPLS->mPMatrices;
                mCMatrices = mpOPLS->mCMatrices;
                mTMatrices.push_back(mpOPLS->mT);
                mUMatrices.push_back(mpOPLS->mU);
                mWo = mpOPLS->mWo;
                mPo = mpOPLS->mPo;
                mCo = mpOPLS->mCo;
                mTo = mpOPLS->mTo;
                mUo = mpOPLS->mUo;
            }
            AddComponent(pCV.get());
        } catch (const NCError& e) {
            try {
                std::istringstream in(snapshot.str(), std::ios::in | std::ios::binary);
                // Before the first component the workset data is loaded again instead of reading
                // the snapshot; the same happens if the snapshot cannot be read.
                if (calc == 0 || !(in >> static_cast<UStreamBase&>(*this)))
                    LoadWSData();
                mpOPLS.reset();
                RebuildCore();
            } catch (const NCError&) {
                // A core that cannot be rebuilt is left null, and GetOPLSObject tries again at the
                // next step.
                mpOPLS.reset();
            }
            ModelFitRecovery::ReportPLS(e, pProgress);
            return false;
        }
    }
    if (!mbDeferSave)
        PostFitSave(bQuiet);
    if (pProgress)
        pProgress->SetValueInternal(x);
    return true;
}

// Appends the statistics of component c. Q2 must be recorded before GetSignificance(c) reads it.
void NCOPLSModel::AddComponent(const OPLSCrossValidation* pCV)
{
    DV_PRECONDITION_MSG(!HasCore(), "mpPLS == NULL");
    const int c = miComputedComponents + 1;
    const int M = PredictiveModel::SizeYTerms();
    if (c == 1) {
        const int A = CorePredictive();
        miPredictiveComponents = A;
        // Sized for the whole block at once, since components 2..A enter neither branch below.
        mQ2 = NCDataVector<float>(A, kMis);
        mQ2Cum = NCDataVector<float>(A, kMis);
        mQ2Lim = NCDataVector<float>(A, kMis);
        if (pCV && A > 0) {
            const float Q = pCV->mfQ2, L = pCV->GetQ2Lim();
            if (!mpQ2VY)
                mpQ2VY = std::make_unique<NCDataMatrix<float>>(0, M);
            if (!mpQ2VYCum)
                mpQ2VYCum = std::make_unique<NCDataMatrix<float>>(0, M);
            // The block has a single Q2, shared out evenly. With A = 2 and Q = 0.5, each component
            // gets 0.25 and the cumulative values are 0.25 and 0.5. The limit is divided too, so
            // comparing the shares gives the same verdict as comparing the totals.
            for (int k = 1; k <= A; ++k) {
                mQ2(k, Q == kMis ? kMis : Q / A);
                mQ2Lim(k, L / A);
                mQ2Cum(k, Q == kMis ? kMis : Q * k / A);
                mpQ2VY->InsertRow(mpQ2VY->SizeRows() + 1, ScaledRow(pCV->mQ2PerY, 1.0f / A)[1]);
                mpQ2VYCum->InsertRow(mpQ2VYCum->SizeRows() + 1, ScaledRow(pCV->mQ2PerY, static_cast<float>(k) / A)[1]);
            }
            if (!mpCVSSY)
                mpCVSSY = std::make_unique<NCDataMatrix<float>>(0, pCV->mGroupTrainSS.Size());
            for (int k = 1; k <= A; ++k)
                mpCVSSY->InsertRow(mpCVSSY->SizeRows() + 1, pCV->mGroupTrainSS);
            mpCVSSY->InsertRow(mpCVSSY->SizeRows() + 1, pCV->mGroupResidualSS);
        }
    } else if (c > miPredictiveComponents && pCV) {
        // Here mfQ2 is cumulative, so the component's own Q2 is the increase: 0.5 before and 0.6
        // now give 0.1. A missing value on either side makes the difference missing.
        const float prev = mQ2Cum.Size() >= c - 1 ? mQ2Cum[c - 1] : kMis;
        mQ2Cum.push_back(pCV->mfQ2);
        mQ2.push_back(pCV->mfQ2 == kMis || prev == kMis ? kMis : pCV->mfQ2 - prev);
        mQ2Lim.push_back(pCV->GetQ2Lim());
        if (mpQ2VYCum && mpQ2VY) {
            NCDataVector<float> diff(M, kMis);
            const bool bPrev = mpQ2VYCum->SizeRows() > 0;
            for (int k = 1; k <= M; ++k) {
                const float now = pCV->mQ2PerY[k];
                const float before = bPrev ? (*mpQ2VYCum)[mpQ2VYCum->SizeRows()][k] : 0.0f;
                if (now != kMis && before != kMis)
                    diff(k, now - before);
            }
            mpQ2VYCum->InsertRow(mpQ2VYCum->SizeRows() + 1, pCV->mQ2PerY);
            mpQ2VY->InsertRow(mpQ2VY->SizeRows() + 1, diff);
        }
        if (mpCVSSY && mpCVSSY->SizeColumns() == pCV->mGroupResidualSS.Size())
            mpCVSSY->InsertRow(mpCVSSY->SizeRows() + 1, pCV->mGroupResidualSS);
    }
    // CalcDModX takes its component count from miComputedComponents and appends one row, so the
    // count is raised first and the call made once per component.
    miComputedComponents = c;
    SetComponent(c);
    mIterations.InsertValues(mIterations.Size() + 1, 1, 0);
    mSignificance.InsertValues(mSignificance.Size() + 1, 1, GetSignificance(c));
    CalcDModX();
    miNumComponents = c;
    // Row 1 of mSSVarY stands for no components, so row A + 1 holds the Y sums of squares after
    // the full block.
    if (c == CorePredictive() && c + 1 <= mSSVarY.SizeRows())
        mSSYVPredictive = mSSVarY[c + 1];
    // Grows only while the core has no orthogonal component, which gives one entry per predictive
    // component.
    if (mpOPLS->mWo.SizeRows() == 0) {
        mSSXPredictive.push_back(mSSX[mSSX.Size()]);
        mSSYPredictive.push_back(mSSY[mSSY.Size()]);
    }
}

int NCOPLSModel::GetSignificance(int c)
{
    if (!mModelOptions.mbCrossValidate || mModelOptions.miCVRounds <= 0)
        return SignificanceE::NA;
    if (c >= std::min(SizeXTerms(), SizeObservations()))
        return SignificanceE::N3;
    // Components inside the block share the verdict of its last one. The size test is repeated
    // because c may have grown: with A = 3 and 3 X terms, c = 1 passes the first test but yields
    // N3 here.
    if (c < miPredictiveComponents)
        c = miPredictiveComponents;
    if (c >= std::min(SizeXTerms(), SizeObservations()))
        return SignificanceE::N3;
    if (c > mQ2.Size() || c > mQ2Lim.Size())
        return SignificanceE::NS;
    if (mQ2[c] != kMis && mQ2[c] > mQ2Lim[c])
        return SignificanceE::R1;
    // If the total Q2 does not pass, one Y variable above the limit is enough for R2.
    if (mpQ2VY && c <= mpQ2VY->SizeRows())
        for (int j = 1; j <= mpQ2VY->SizeColumns(); ++j)
            if ((*mpQ2VY)[c][j] != kMis && (*mpQ2VY)[c][j] > mQ2Lim[c])
                return SignificanceE::R2;
    return SignificanceE::NS;
}
