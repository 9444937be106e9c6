/*
 * Fits a principal-component model one component at a time, cross-validates each new one and keeps
 * scores, loadings and Q2 tables in step. NextComponent wraps AddComponent in its recovery:
 * AddComponent gets the core, settles the groups, lets the core extract a component,
 * cross-validates it and passes everything to PostComponent. The core exists only in memory, so
 * GetPCAObject must run before anything uses it. The counts of components in use and of components
 * computed are separate, and their difference decides whether a step computes or merely re-admits.
 */
#include "nc/model/PCAModel.h"

#include <algorithm>
#include <istream>
#include <ostream>

#include "dvstream/GenericStreamFuncs.h"
#include "dvstream/StreamRecord.h"
#include "nc/dataset/Variables.h"
#include "nc/mat/CrossValidation.h"
#include "nc/mat/PCACrossValidation.h"
#include "nc/mat/pca.h"
#include "nc/model/ModelFitRecovery.h"
#include "nc/model/ModelProject.h"
#include "nc/model/PCAPredictions.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"
#include "nc/util/ncprogr.h"
#include "nc/workset/BlockData.h"
#include "nc/workset/ColumnTerm.h"
#include "nc/workset/PSData.h"
#include "utl/Precondition.h"
#include "utl/scope_exit.h"

DV_USTREAMABLE_DEFINE_RECORD(NCPCModel, 4, 4, "PCA");

namespace
{
using NCMissing::kMis;
using NCMissing::kMisInt;

// Whether every value lies in 0 .. iGroups - 1 and there are n of them.
bool GroupsFit(const NCIntegralVector<int, kMisInt>& g, int n, int iGroups)
{
    // The size is tested first, so a vector of the wrong length is refused before its values are
    // looked at. With iGroups = 7 the values 0 to 6 pass and 7 fails; not every group has to
    // occur.
    if (g.Size() != n)
        return false;
    for (int i = 1; i <= g.Size(); ++i)
        if (g[i] < 0 || g[i] >= iGroups)
            return false;
    return true;
}
} // namespace

std::shared_ptr<NCPCModel> NCPCModel::Create(int iModelNumber, std::shared_ptr<ModelProject> pProject,
                                             const NCModelOptions* pOptions)
{
    // The constructor is protected, so std::make_shared could not call it.
    return std::shared_ptr<NCPCModel>(new NCPCModel(iModelNumber, std::move(pProject), pOptions));
}

// The false means saving is not deferred: a successful NextComponent stores the model itself
// unless mbDeferSave has been set since.
NCPCModel::NCPCModel(int iModelNumber, std::shared_ptr<ModelProject> pProject, const NCModelOptions* pOptions)
    : OnionModel(iModelNumber, std::move(pProject), pOptions, false)
{}

// Defined here because the header only forward-declares NCPCA, and the unique_ptr to it needs the
// complete type to delete it.
NCPCModel::~NCPCModel() = default;

void NCPCModel::LoadData(const PSData& rData)
{
    OnionModel::LoadData(rData);
    // This core starts from the whole X block, so it suits only a model with no components; with
    // some computed, GetPCAObject starts the core from the residuals instead.
    mpPCA = std::make_unique<NCPCA>(&rData.GetXBlock()->mMatrix, mModelOptions.miMaxIterations);
}

void NCPCModel::GetPCAObject()
{
    if (mpPCA)
        return;
    const int n = miComputedComponents;
    if (n > 0) {
        // The residuals are taken after all computed components, not just those in use, because
        // the next component the core extracts follows the last computed one.
        const NCDataMatrix<float> E = GetRawXResiduals(n);
        mpPCA = std::make_unique<NCPCA>(&E, &mP, &mT, mModelOptions.miMaxIterations);
        return;
    }
    // The groups are held in a copy across the reload and then put back, so groups chosen through
    // SetVariableCVVector survive whatever the reload does to the member; Clear, for one, empties
    // it.
    const NCIntegralVector<int, kMisInt> groups = mVarCVGroups;
    LoadWSData();
    mVarCVGroups = groups;
}

// UStreamableRead calls this first, so a read that fails later leaves no Q2 rows or core of the
// former model behind.
void NCPCModel::Clear()
{
    mpPCA.reset();
    mpQ2V.reset();
    mpQ2VCum.reset();
    OnionModel::Clear();
    mVarCVGroups = NCIntegralVector<int, kMisInt>();
}

void NCPCModel::SetModelOptions(const NCModelOptions* pOptions)
{
    // Compared before the base call, while the old round count is still in place. Groups belong to
    // one count: made for 7 rounds they run up to 6, which is out of range for 5. A null pointer
    // leaves the groups alone.
    if (pOptions && pOptions->miCVRounds != mModelOptions.miCVRounds)
        mVarCVGroups = NCIntegralVector<int, kMisInt>();
    ProjectionModel::SetModelOptions(pOptions);
}

NCIntegralVector<int, kMisInt> NCPCModel::GetObservationCVGroupsVector() const
{
    if (mpObsCVGroups)
        return *mpObsCVGroups;
    const int N = SizeObservations();
    const int K = mpXTerms ? SizeXTerms() : 0;
    // For 20 observations, 4 terms and 7 rounds this gives 4 groups. Without terms, or with 0
    // rounds, G is 0 and the max below turns it into a single group.
    const int G = std::min({N, K, mModelOptions.miCVRounds});
    return GetDeafultCVGroupsVector(N, std::max(1, G));
}

void NCPCModel::SetVariableCVVector(const NCIntegralVector<int, kMisInt>& rGroups, int iGroups)
{
    // The test is on computed components, so a fitted model cut back to none in use still refuses
    // new groups. Size and range of the groups are checked later, by EnsureDefaultCVGroups.
    if (miComputedComponents > 0)
        throw NCError(ExceptionMessage("Cross-validation groups can only be set if the model is unfitted."));
    mVarCVGroups = rGroups;
    mModelOptions.miCVRounds = iGroups;
}

int NCPCModel::GetIterationsUsed() const
{
    return mpPCA ? mpPCA->GetIterations() : 0;
}

std::shared_ptr<NCPredictions> NCPCModel::Predict(PSData* pData, const char* szName) const
{
    auto pProject = GetProject();
    auto pSelf = std::static_pointer_cast<const NCPCModel>(shared_from_this());
    return NCPCPredictions::Create(pSelf, pData, miModelNumber, std::move(pProject), &mModelOptions, szName);
}

NCDataMatrix<float> NCPCModel::GetRawXResiduals(int a) const
{
    const MatrixID id(a, 0, MatrixID::RawXResiduals);
    if (const auto p = Cache().GetCachedMatrix(id))
        return *p;
    // The bound is the number of stored score and loading rows, so components computed but not in
    // use can be asked for too.
    DV_PRECONDITION(a >= 0 && a <= mT.SizeRows() && a <= mP.SizeRows());
    std::unique_ptr<PSData> pData = GetProject()->GetPSData(miModelNumber);
    if (!pData || !pData->GetXBlock())
        throw NCError(ExceptionMessage("Model residuals could not be loaded."));
    // A copy, so the workset data can be released and the subtraction below works on a matrix of
    // its own.
    NCDataMatrix<float> E = pData->GetXBlock()->mMatrix;
    pData.reset();
    // Scores hold one column per observation. Without components there may be no scores to compare
    // with, hence the test on a.
    if (E.SizeRows() != mT.SizeColumns() && a > 0)
        throw NCError(ExceptionMessage("Model residuals could not be loaded."));
    // Each step subtracts the outer product of one score row and one loading row: a score of 2 and
    // a loading of 0.5 lower that cell by 1.
    for (int i = 1; i <= a; ++i)
        E.AddVprimV(mT[i], mP[i], -1.0f);
    mMatrixCache.CacheMatrix(id, E);
    return E;
}

// ---- fitting ------------------------------------------------------------------------------------------

void NCPCModel::EnsureDefaultCVGroups()
{
    int R = mModelOptions.miCVRounds;
    if (!mModelOptions.mbCrossValidate || R <= 0)
        return;
    const int N = SizeObservations(), K = SizeXTerms();
    // Groups that do not fit the data (a damaged file, or rounds changed
    // since) are rebuilt as if they were absent.
    const bool bVarOk = mVarCVGroups.Size() > 0 && GroupsFit(mVarCVGroups, K, R);
    const bool bObsOk = mpObsCVGroups && GroupsFit(*mpObsCVGroups, N, R);
    if (bVarOk && bObsOk)
        return;
    const auto pProject = GetProject();
    GetDefaultVarCVGroups(mVarCVGroups, R, *mpXTerms, &pProject->GetVariables(), N);
    // R goes back to the options and also sizes the observation groups, so both sets and the
    // options share one round count.
    mModelOptions.miCVRounds = R;
    mpObsCVGroups = std::make_unique<NCIntegralVector<int, kMisInt>>(GetDeafultCVGroupsVector(N, std::max(1, R)));
}

void NCPCModel::AddComponent(NCProgress& rProgress)
{
    // The groups need the workset's terms: a model read without its data
    // gets them from the core's reload.
    GetPCAObject();
    EnsureDefaultCVGroups();
    const int N = SizeObservations(), K = SizeXTerms(), c = mbCentered ? 1 : 0;
    // Centring uses up one observation. With 5 centred observations a fourth component is allowed
    // (5 - 3 - 1 = 1) and a fifth is refused (5 - 4 - 1 = 0).
    if (N - miNumComponents - c < 1)
        throw NCError(ExceptionMessage("The workset does not have enough observations to calculate more components."),
                      NCError::Level0);
    if (K - miNumComponents < 1)
        throw NCError(ExceptionMessage("The workset does not have enough variables to calculate more components."));
    ClearCache();
    // With 5 components computed and 3 in use, A = 4 and then A = 5 are re-admitted, and only A =
    // 6 reaches the core.
    const int A = miNumComponents + 1;
    if (A <= miComputedComponents) {
        // Stored: re-admitted without computing.
        miNumComponents = A;
        return;
    }
    // Both counts rise before the core runs, so an exception from here on leaves the model
    // claiming a component it lacks; Restore in NextComponent undoes that.
    miNumComponents = A;
    miComputedComponents = A;

    rProgress.SetText(NCPCADetail::ComponentTitle("PC component %1%", A));
    rProgress.PushSubRangeInternal(0.0f, 0.5f, std::string());
    {
        // Pops the progress range even when the core throws, so pushes and pops stay paired.
        scope_exit pop([&] { rProgress.PopSubRange(); });
        mpPCA->NextComponent(&rProgress);
    }
    mT = mpPCA->GetScores();
    mP = mpPCA->GetLoadings();

    int R = mModelOptions.miCVRounds;
    const NCDataMatrix<float>& E = mpPCA->GetResiduals();
    const int V = std::min(E.SizeRows(), E.SizeColumns());
    // There can be no more rounds than the smaller side of X: a 3 by 10 matrix cuts 7 rounds to 3.
    // A single round is turned into 0, which skips cross-validation. The reduced count stays in
    // the options.
    if (V < R)
        mModelOptions.miCVRounds = R = V;
    if (R == 1)
        mModelOptions.miCVRounds = R = 0;
    float fQ2 = kMis, fQ2Cum = kMis, fQ2Lim = kMis;
    std::unique_ptr<PCACrossValidation> pCV;
    if (R >= 2 && mModelOptions.mbCrossValidate) {
        // Checked again because R may just have been lowered: groups running up to 6 no longer fit
        // 3 rounds, and null is passed instead.
        const NCIntegralVector<int, kMisInt>* pObs =
            mpObsCVGroups && GroupsFit(*mpObsCVGroups, N, R) ? mpObsCVGroups.get() : nullptr;
        const NCIntegralVector<int, kMisInt>* pVar = GroupsFit(mVarCVGroups, K, R) ? &mVarCVGroups : nullptr;
        // Cumulative Q2 carries on from component A - 1 when its row is there; otherwise
        // cross-validation starts without a history. Testing A > 1 first keeps the index from
        // reaching 0.
        if (A > 1 && mpQ2VCum && mpQ2VCum->SizeRows() >= A - 1)
            pCV = std::make_unique<PCACrossValidation>(mpPCA.get(), mQ2Cum[A - 1], (*mpQ2VCum)[A - 1], R, pObs, pVar);
        else
            pCV = std::make_unique<PCACrossValidation>(mpPCA.get(), R, pObs, pVar);
        rProgress.PushSubRangeInternal(0.5f, 1.0f, std::string());
        {
            scope_exit pop([&] { rProgress.PopSubRange(); });
            pCV->NextComponent(mSSVarX[1], &rProgress, 0);
        }
        fQ2 = pCV->mfQ2;
        fQ2Cum = pCV->mfQ2Cum;
        fQ2Lim = pCV->GetQ2Lim(A, mbCentered);
        if (!mpQ2V)
            mpQ2V = std::make_unique<NCDataMatrix<float>>(0, K);
        if (!mpQ2VCum)
            mpQ2VCum = std::make_unique<NCDataMatrix<float>>(0, K);
        // Appended in step with the components, which is why GetSignificance can read row A for
        // component A.
        mpQ2V->InsertRow(mpQ2V->SizeRows() + 1, pCV->mQ2V);
        mpQ2VCum->InsertRow(mpQ2VCum->SizeRows() + 1, pCV->mQ2VCum);
    }
    // Must follow cross-validation, which works on the same core and has to find it as it was
    // before this update.
    mpPCA->CalculateResiduals();
    PostComponent(A, mT, pCV ? &pCV->mCVLoadings : nullptr, pCV ? &pCV->mCVScores : nullptr, fQ2, fQ2Cum, fQ2Lim,
                  mpPCA->GetIterations());
}

bool NCPCModel::NextComponent(NCProgress* pProgress, bool bQuiet, bool)
{
    std::unique_ptr<NCProgress> pLocal;
    if (!pProgress) {
        pLocal = std::make_unique<NCProgress>(std::string(), 0.0f, 1.0f, false, true, true, std::string());
        pProgress = pLocal.get();
    }
    pProgress->SetRangeInternal(0.0f, 1.0f);
    // The inner block restores the model after any exception; the outer one turns only an NCError
    // into a report and false. Other exceptions reach the caller once the model is restored.
    try {
        try {
            AddComponent(*pProgress);
        } catch (...) {
            Restore();
            throw;
        }
        if (!mbDeferSave)
            PostFitSave(bQuiet);
        return true;
    } catch (const NCError& e) {
        ModelFitRecovery::ReportPCA(e, pProgress);
        return false;
    }
}

void NCPCModel::Restore()
{
    ModelFitRecovery::Restore(*this, "Could not restore PC object after exception.\nThe project might be corrupt.\n"
                                     "Try closing the project without saving changes and then reopen it.");
}

int NCPCModel::GetSignificance()
{
    const int A = miNumComponents;
    // Without a Q2V row for component A there is nothing to judge, so the verdict is NA.
    if (!mModelOptions.mbCrossValidate || mModelOptions.miCVRounds < 1 || !mpQ2V || mpQ2V->SizeRows() < A)
        return SignificanceE::NA;
    const int K = SizeXTerms();
    NCDataVector<float> r2v(K, kMis);
    for (int k = 1; k <= K; ++k)
        r2v(k, GetR2VX(A, k));
    SignificanceE::Significance previous =
        A > 1 ? static_cast<SignificanceE::Significance>(mSignificance[A - 1]) : SignificanceE::NA;
    const SignificanceE::Significance verdict = NCPCA::GetSignificance(
        mModelOptions.mfSignificanceThreshold, mbCentered, A, previous, SizeObservations(), K, GetR2X(A), r2v,
        GetEigenValue(A), A > 1 ? GetEigenValue(A - 1) : kMis, mQ2[A], (*mpQ2V)[A], mQ2Lim[A], 0);
    // Written back so that a change made to the previous component's verdict while judging A is
    // kept.
    if (A > 1)
        mSignificance(A - 1) = previous;
    return verdict;
}

// ---- streaming -------------------------------------------------------------------------------------------

bool NCPCModel::UStreamableWrite(std::ostream& os)
{
    // Entry numbers 2 to 4 must stay the same as those UStreamableRead asks for.
    OutputStreamDirectory dir(os, 3);
    SafeWritePointerToStreamDir(mpQ2V, dir, 2);
    SafeWritePointerToStreamDir(mpQ2VCum, dir, 3);
    WriteToStreamDir(mVarCVGroups, dir, 4);
    dir.Close();
    return os.good();
}

bool NCPCModel::UStreamableRead(std::istream& is)
{
    Clear();
    if (!UStreamableReadBases(is))
        return false;
    return StreamRecord::ReadDirectory(is, [&](InputStreamDirectory& dir) -> bool {
        // Read into locals and moved to the members only after every check, so a refused stream
        // leaves these three members empty.
        std::unique_ptr<NCDataMatrix<float>> pQ2V, pQ2VCum;
        NCIntegralVector<int, kMisInt> groups;
        // Absent entries leave their members empty; present ones must read.
        if (!SafeReadPointerFromStreamDir(pQ2V, dir, 2, true) || !SafeReadPointerFromStreamDir(pQ2VCum, dir, 3, true))
            return false;
        if (dir.GetInput(4))
            ReadFromStreamDir(groups, dir, 4, true);
        dir.Close();
        // One Q2V row per cross-validated computed component, one column
        // per X term; variable groups, when stored, one per X term.
        const int K = mpXTerms ? mpXTerms->Size() : 0;
        // With 3 computed components a table of 4 rows is refused and one of 2 rows accepted; a
        // table without rows may have any width.
        for (const auto* p : {pQ2V.get(), pQ2VCum.get()})
            if (p && (p->SizeRows() > miComputedComponents || (p->SizeRows() > 0 && p->SizeColumns() != K)))
                return false;
        if (groups.Size() != 0 && groups.Size() != K)
            return false;
        // Only negative groups are refused here; the upper limit depends on the rounds and is
        // tested by EnsureDefaultCVGroups before fitting.
        for (int k = 1; k <= groups.Size(); ++k)
            if (groups[k] < 0)
                return false;
        mpQ2V = std::move(pQ2V);
        mpQ2VCum = std::move(pQ2VCum);
        mVarCVGroups = groups;
        return true;
    });
}
