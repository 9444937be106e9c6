// The PLS model object: creation, data loading, the core, streaming,
// copies for permutation tests, and the component fitting.
#include "nc/model/PLSModel.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <istream>
#include <ostream>

#include "dvstream/GenericStreamFuncs.h"
#include "dvstream/StreamRecord.h"
#include "dvstream/StreamSource.h"
#include "nc/dataset/CreateBatchLevelInfo.h"
#include "nc/mat/PLSCrossValidation.h"
#include "nc/mat/pca.h"
#include "nc/mat/pls.h"
#include "nc/model/ModelFitRecovery.h"
#include "nc/model/ModelInfo.h"
#include "nc/model/ModelProject.h"
#include "nc/model/PLSPredictions.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"
#include "nc/util/ncprogr.h"
#include "nc/workset/BlockData.h"
#include "nc/workset/PSData.h"
#include "utl/Exception.h"
#include "utl/Precondition.h"
#include "utl/UserComm.h"
#include "utl/scope_exit.h"

DV_USTREAMABLE_DEFINE_RECORD(NCPLSModel, 5, 5, "PLS");

namespace
{
using NCMissing::kMis;
using NCMissing::kMisInt;

} // namespace

// The constructor is protected, so std::make_shared cannot reach it and the object is made with a
// plain new. It must be owned by a shared pointer at once, because GetPredictiveModel and Predict
// call shared_from_this, which throws std::bad_weak_ptr on an object that has no such owner.
std::shared_ptr<NCPLSModel> NCPLSModel::Create(int iModelNumber, std::shared_ptr<ModelProject> pProject,
                                               const NCModelOptions* pOptions, bool bDeferSave)
{
    return std::shared_ptr<NCPLSModel>(new NCPLSModel(iModelNumber, std::move(pProject), pOptions, bDeferSave));
}

// pProject is copied into the first base and not moved, because the second base is initialised
// from the same argument.
NCPLSModel::NCPLSModel(int iModelNumber, std::shared_ptr<ModelProject> pProject, const NCModelOptions* pOptions,
                       bool bDeferSave)
    : OnionModel(iModelNumber, pProject, pOptions, bDeferSave), PredictiveModel(pProject, *this)
{}

// Defined here and not in the header because NCPLS is only forward-declared there, and the
// unique_ptr to the core needs the complete type to delete it.
NCPLSModel::~NCPLSModel() = default;

std::shared_ptr<PredictiveModel> NCPLSModel::GetPredictiveModel()
{
    return std::static_pointer_cast<NCPLSModel>(shared_from_this());
}

std::shared_ptr<const PredictiveModel> NCPLSModel::GetPredictiveModel() const
{
    return std::static_pointer_cast<const NCPLSModel>(shared_from_this());
}

// Both bases take the data before the core is built. The final UpdateSS runs on the undeflated Y,
// so it gives the entry for zero components, which GetSSY(0) reads and against which GetR2VY
// measures every later component.
void NCPLSModel::LoadData(const PSData& rData)
{
    OnionModel::LoadData(rData);
    PredictiveModel::LoadData(rData);
    ModelObjectZeroComponentInit(rData.GetXBlock()->mMatrix, rData.GetYBlock()->mMatrix);
    // The fit keeps its Y block: the residuals of each component are formed
    // from it without reading the workset (X and Y) back from the project.
    mFitY = rData.GetYBlock()->mMatrix;
    mbHoldsFitY = true;
    UpdateSS(rData.GetYBlock()->mMatrix, mSSVarY, mSSY, -1);
}

void NCPLSModel::ModelObjectZeroComponentInit(const NCDataMatrix<float>& X, const NCDataMatrix<float>& Y)
{
    mpPLS = std::make_unique<NCPLS>(&X, &Y, mModelOptions.miMaxIterations);
    // The residuals take the private storage in one block now, which the
    // first component's deflation would give them: that component's passes
    // then read the rows side by side (in huge pages where X is large), not
    // where the workset's rows lie (the one-thread fit of 10,000 x 2,000
    // about 5 % faster).
    mpPLS->mpXResiduals->UnlinkRowsIntoBlock();
}

namespace
{
// Atomic because the count spans all PLS models of the process, while the rule of one thread at a
// time holds only per model.
std::atomic<std::uint64_t> gWorksetYReads{0};
} // namespace

std::uint64_t NCPLSModel::WorksetYReads()
{
    return gWorksetYReads.load();
}

// Forms the block minus the sum of t_b l_b' for b = 1..a, where l is a row of mC for Y and of mP
// for X. For example, a value of 5 with t_1 = 2, l_1 = 1.5, t_2 = -1 and l_2 = 0.5 becomes 5 - 3 +
// 0.5 = 2.5 for a = 2. With a = 0 the preprocessed block comes back unchanged.
NCDataMatrix<float> NCPLSModel::DeflatedWorkset(int a, bool bY, bool bResiduals) const
{
    NCDataMatrix<float> X, Y;
    if (bY && mbHoldsFitY && mpPLS) {
        Y = mFitY;
    } else {
        // Counted before the read is tried, so a read that fails counts as well.
        if (bY)
            ++gWorksetYReads;
        if (!TryGetWSData(X, Y, *GetProject(), miModelNumber)) {
            if (bResiduals)
                throw NCError(ExceptionMessage("Model residuals could not be loaded."));
            throw NCError(ExceptionMessage("Could not load the workset."));
        }
    }
    NCDataMatrix<float>& M = bY ? Y : X;
    const NCDataMatrix<float>& L = bY ? mC : mP;
    // A row of mT holds one score per observation, so a workset with another number of rows cannot
    // be deflated by the stored components. With a = 0 no score is used, and mT may still be
    // empty.
    if (M.SizeRows() != mT.SizeColumns() && a > 0)
        throw NCError(ExceptionMessage("Model residuals could not be loaded."));
    for (int b = 1; b <= a; ++b)
        M.AddVprimV(mT[b], L[b], -1.0f);
    return M;
}

// Deflates by the computed components, not just those in use, because the next fitted component
// follows the last computed one. The core is null here, so DeflatedWorkset reads the project for
// both blocks even if the fitted Y is still held. If either read throws, the core stays null and
// the stored results are untouched.
void NCPLSModel::GetPLSObject()
{
    if (mpPLS)
        return;
    const int n = miComputedComponents;
    if (n == 0) {
        // With no computed component there is nothing to deflate by, so the model starts again
        // from the workset.
        LoadWSData();
        return;
    }
    const NCDataMatrix<float> E = DeflatedWorkset(n, false, false), F = DeflatedWorkset(n, true, false);
    mpPLS = std::make_unique<NCPLS>(&E, &F, &mC, &mP, &mW, &mU, &mT, mModelOptions.miMaxIterations);
}

// UStreamableRead starts with this call, so a model reread over an older state has neither a core
// nor a fitted Y. Y residuals then come from the project again until the model next loads data.
void NCPLSModel::Clear()
{
    mpPLS.reset();
    mFitY = NCDataMatrix<float>();
    mbHoldsFitY = false;
    mSSY = NCDataVector<float>();
    mSSVarY = NCDataMatrix<float>();
    OnionModel::Clear();
    PredictiveModel::Clear();
}

void NCPLSModel::ClearCache() const
{
    ProjectionModel::ClearCache();
    ClearYSideCache();
}

std::shared_ptr<NCPredictions> NCPLSModel::Predict(PSData* pData, const char* szName) const
{
    auto pProject = GetProject();
    auto pSelf = std::static_pointer_cast<const NCPLSModel>(shared_from_this());
    return NCPLSPredictions::Create(pSelf, pData, miModelNumber, std::move(pProject), &mModelOptions, szName, true);
}

// Only the model number, the project and the options carry over; the copy has no data and no
// components yet. The deferred save keeps its NextComponent from calling PostFitSave.
std::shared_ptr<PredictiveModel> NCPLSModel::GetModelCopy() const
{
    const NCModelOptions options = mModelOptions;
    return Create(miModelNumber, ProjectionModel::GetProject(), &options, true);
}

// The core must exist, so the data have to be loaded first. While the core has no components its Y
// residuals are the whole preprocessed Y, so shuffling at that point permutes the response that
// the fit will see.
NCDataMatrix<float> NCPLSModel::ShuffleY(const int* pOrder)
{
    DV_PRECONDITION(mpPLS != nullptr);
    mpPLS->ShuffleYResiduals(pOrder);
    return *mpPLS->mpYResiduals;
}

// Gives rCopy as many components as this model has in use. A component that cannot be added ends
// the loop quietly, so the copy may end up with fewer; a pressed break throws CancelException
// between components. The dynamic_cast throws std::bad_cast when rCopy is not a PLS model.
void NCPLSModel::FitModelCopy(PredictiveModel& rCopy, NCProgress& rProgress) const
{
    auto& copy = dynamic_cast<NCPLSModel&>(rCopy);
    const int A = miNumComponents;
    rProgress.SetRangeInternal(0.0f, static_cast<float>(A));
    for (int k = 1; k <= A; ++k) {
        // Component k fills the stretch from k - 1 to k: with A = 3 the second one moves the bar
        // from 1 to 2. The range is popped before the result is looked at, so an early return
        // leaves no range pushed.
        rProgress.PushSubRangeInternal(static_cast<float>(k - 1), static_cast<float>(k), std::string());
        const bool bOk = copy.NextComponent(&rProgress, true, true);
        rProgress.PopSubRange();
        if (!bOk)
            return;
        if (rProgress.IsBreakPressed())
            throw CancelException();
    }
}

void NCPLSModel::ReloadFromDisk(NCPLSModel* pModel, const std::shared_ptr<ModelProject>& pProject, int iModel)
{
    DvStreamSource* pSource = pProject->GetDataSource();
    const std::string strName = pProject->GetStreamName(ModelProject::ModelStream, static_cast<unsigned int>(iModel));
    std::unique_ptr<std::istream> pIn = pSource ? pSource->GetIStream(strName) : nullptr;
    // A project without a data source, a stream that cannot be opened and a failed read all end in
    // the same error.
    if (!pIn || !(*pIn >> static_cast<UStreamBase&>(*pModel)))
        throw NCError(
            ExceptionMessage("Could not reload model {1} from disk. Close the project and try reopening it.") % iModel);
}

// ---- fitting ------------------------------------------------------------------------------------------

bool NCPLSModel::AskAboutBatchLevelData(const char* szCaption, bool bNeedsDatasets) const
{
    const auto pInfo = ProjectionModel::GetProject()->GetModelInfo(miModelNumber);
    // True means go on. Without model information, or without a listed dataset when bNeedsDatasets
    // is set, there is nothing a new component count could invalidate, so no question is put.
    if (!pInfo || (bNeedsDatasets && pInfo->mBatchLevelDatasets.Size() < 1))
        return true;
    // Only batch-level data made from this model's scores depend on its
    // number of components; those made from raw data or summaries stay.
    const bool bFromScores = std::any_of(pInfo->mBatchLevelInfos.begin(), pInfo->mBatchLevelInfos.end(),
                                         [](const auto& pRecord) { return pRecord && pRecord->HasScores(); });
    if (!bFromScores)
        return true;
    UserComm* pSink = UserComm::GetUserComm();
    // Without a message sink nobody can answer, and the change goes ahead.
    if (!pSink)
        return true;
    return pSink->AskUserYesNo(UserCommMessage(ExceptionMessage(
                                   "Batch level datasets and models from scores will be deleted if you change the "
                                   "number of components, do you want to continue?")),
                               UserCommMessage(ExceptionMessage("Dialog caption", szCaption)), 1) == 1;
}

void NCPLSModel::SetNumberOfComponents(int n)
{
    if (!AskAboutBatchLevelData("Set Num Components", true))
        return;
    OnionModel::SetNumberOfComponents(n);
}

void NCPLSModel::PrivateSetNumberOfComponents(int n, bool bNoSave)
{
    ResetValidateModelData();
    OnionModel::PrivateSetNumberOfComponents(n, bNoSave);
}

void NCPLSModel::Restore()
{
    ModelFitRecovery::Restore(*this, "Could not reset PLS object after exception.\nThe project might be corrupt.\n"
                                     "Try closing the project without saving changes and re-open it again.");
}

bool NCPLSModel::NextComponent(NCProgress* pProgress, bool bQuiet, bool bNoQuestion)
{
    // Asked before anything is touched, so a refusal returns false with the model as it was.
    if (!bNoQuestion && !AskAboutBatchLevelData("Calculating Next Component", false))
        return false;
    const int R0 = mModelOptions.miCVRounds;
    // The progress range has one unit for the core and one per cross-validation round: 7 rounds
    // give 0 to 8, with the core ending at 1 and the rounds filling 1 to 8. AddComponent works out
    // the same top value, so the two expressions must stay alike.
    const float fTop = R0 >= 2 && mModelOptions.mbCrossValidate ? static_cast<float>(R0 + 1) : 0.0f;
    std::unique_ptr<NCProgress> pLocal;
    if (!pProgress && !bQuiet) {
        pLocal = std::make_unique<NCProgress>(std::string(), 0.0f, 1.0f, false, true, true, std::string());
        pProgress = pLocal.get();
    }
    if (pProgress)
        pProgress->SetRangeInternal(0.0f, fTop);
    // The core is rebuilt before anything is changed: a workset that cannot
    // be loaded leaves the model as it is and its error reaches the caller.
    GetPLSObject();
    ResetValidateModelData();
    // The inner try restores the model on any exception and rethrows. The outer one turns an
    // NCError into a report and a false return; other exceptions reach the caller after the
    // restore.
    try {
        bool bAdded = false;
        try {
            bAdded = AddComponent(pProgress, bQuiet);
        } catch (...) {
            Restore();
            throw;
        }
        // False means that AddComponent has already reported the failure and set the counts back,
        // so no restore is needed.
        if (!bAdded)
            return false;
        if (!mbDeferSave)
            PostFitSave(bQuiet);
        return true;
    } catch (const NCError& e) {
        ModelFitRecovery::ReportPLS(e, pProgress);
        if (pProgress)
            pProgress->Show();
        return false;
    }
}

bool NCPLSModel::AddComponent(NCProgress* pProgress, bool bQuiet)
{
    const int N = SizeObservations(), K = SizeXTerms(), M = PredictiveModel::SizeYTerms();
    // Centring uses up one degree of freedom: 10 centred observations allow 9 components, 10
    // uncentred ones allow 10.
    const int Nc = mbCentered ? N - 1 : N;
    const int R0 = mModelOptions.miCVRounds;
    const float fTop = R0 >= 2 && mModelOptions.mbCrossValidate ? static_cast<float>(R0 + 1) : 0.0f;
    ClearCache();
    // The component was computed earlier and then put out of use, so raising the count brings it
    // back. With 5 computed and 3 in use this gives 4 and leaves every stored matrix alone.
    if (miNumComponents < miComputedComponents) {
        ++miNumComponents;
        return true;
    }
    const int A = miNumComponents + 1;
    // Equality is enough for this limit and the next, since the count rises by one per call. Both
    // throw before the counts are raised.
    if (A - 1 == Nc)
        throw NCError(ExceptionMessage("The workset does not have enough observations to calculate more components."));
    if (A - 1 == K)
        throw NCError(ExceptionMessage("The workset does not have enough variables to calculate more components."));
    miNumComponents = A;
    miComputedComponents = A;
    if (pProgress)
        pProgress->SetText(NCPCADetail::ComponentTitle("PLS component %1%", A));

    // With a single Y term neither the core nor the cross-validation gets the progress object; it
    // then moves only through the calls made here.
    NCProgress* pCoreProgress = M == 1 ? nullptr : pProgress;
    try {
        mpPLS->NextComponent(pCoreProgress, nullptr, bQuiet, true);
        const NCDataMatrix<float>& F = *mpPLS->mpYResiduals;
        if (F.SizeColumns() == 2 && mTwoColumnY.SizeColumns() == 2 && mTwoColumnY.SizeRows() == F.SizeRows()) {
            // Scores of two-class models run towards the second class.
            const NCDataVector<float>& t = (*mpPLS->mpScores)[A];
            // Compares how the scores go with each class column, leaving out missing values. For t
            // = (2, -1), first column (1, 0) and second column (0, 1), v1 = 2 and v2 = -1, so the
            // component is flipped. This has to happen before the matrices are copied and before
            // the weights go to the cross-validation, or those would keep the old sign.
            double v1 = 0, v2 = 0;
            for (int i = 1; i <= t.Size(); ++i) {
                if (t[i] == kMis)
                    continue;
                if (mTwoColumnY[i][1] != kMis)
                    v1 += static_cast<double>(t[i]) * mTwoColumnY[i][1];
                if (mTwoColumnY[i][2] != kMis)
                    v2 += static_cast<double>(t[i]) * mTwoColumnY[i][2];
            }
            if (v1 > v2)
                mpPLS->FlipComponent(A);
        }
        if (pProgress)
            pProgress->SetValueInternal(1.0f);
    } catch (const NCError& e) {
        if (pProgress)
            pProgress->Hide();
        // The core may have stopped halfway, so it is dropped, and GetPLSObject rebuilds it on the
        // next attempt. The stored matrices are copied only after this try block, so once both
        // counts are lowered they agree with the matrices again.
        mpPLS.reset();
        --miNumComponents;
        --miComputedComponents;
        ExceptionMessageList list;
        list.Add(ExceptionMessage("Model number {1}\n") % miModelNumber);
        list << GetRecursiveMessageList(e);
        if (UserComm* pSink = UserComm::GetUserComm()) {
            const UserCommMessage caption(ExceptionMessage("Dialog caption", "Calculating next component"));
            if (e.GetLevel() > NCError::Level2)
                pSink->FatalError(UserCommMessage(list), caption);
            else
                pSink->InformUser(UserCommMessage(list), caption, 0);
        }
        if (pProgress)
            pProgress->Show();
        return false;
    }

    // GetPLSObject rebuilds a dropped core from these five matrices, so they must be brought up to
    // date after each component.
    mP = *mpPLS->mpLoadings;
    mW = *mpPLS->mpWeights;
    mC = *mpPLS->mpYWeights;
    mT = *mpPLS->mpScores;
    mU = *mpPLS->mpYScores;

    // There cannot be more rounds than rows, and a single round is no cross-validation: 5 rows
    // with 7 rounds give 5, and 1 row gives 0. The number is written back to the options because
    // GetVIPCVSet later takes its round count from there.
    const int Nr = mpPLS->mpXResiduals->SizeRows();
    int R = mModelOptions.miCVRounds;
    if (Nr < R)
        mModelOptions.miCVRounds = R = Nr;
    if (R <= 1)
        mModelOptions.miCVRounds = R = 0;
    float fQ2 = kMis, fQ2Cum = kMis, fQ2Lim = kMis;
    std::unique_ptr<PLSCrossValidation> pCV;
    if (R >= 2 && mModelOptions.mbCrossValidate) {
        const NCIntegralVector<int, kMisInt>* pGroups = nullptr;
        // The stored groups are used only as a whole: one entry per observation, each from 0 to R
        // - 1. A single entry outside that range, for instance after R was lowered above, makes
        // the cross-validation get a null pointer instead.
        if (mpObsCVGroups && mpObsCVGroups->Size() == N) {
            bool bFit = true;
            for (int i = 1; i <= N && bFit; ++i)
                bFit = (*mpObsCVGroups)[i] >= 0 && (*mpObsCVGroups)[i] < R;
            if (bFit)
                pGroups = mpObsCVGroups.get();
        }
        if (pProgress)
            pProgress->PushSubRangeInternal(1.0f, fTop, std::string());
        // Pops the progress range even when the cross-validation throws, so pushes and pops stay
        // paired.
        scope_exit pop([&] {
            if (pProgress)
                pProgress->PopSubRange();
        });
        // A later component carries on from the cumulative Q2 values of the component before it,
        // overall and per Y term. The first component, or one without such a stored row, starts
        // without them.
        if (A > 1 && mpQ2VYCum && mpQ2VYCum->SizeRows() >= A - 1)
            pCV = std::make_unique<PLSCrossValidation>(mpPLS.get(), mQ2Cum[A - 1], (*mpQ2VYCum)[A - 1], R, pGroups);
        else
            pCV = std::make_unique<PLSCrossValidation>(mpPLS.get(), R, pGroups);
        const NCDataVector<float> w = (*mpPLS->mpWeights)[A];
        // Row 1 of mSSVarY is the sum of squares of each Y term before any component.
        pCV->NextComponent(&w, mModelOptions.miMaxIterations, mSSVarY[1], M == 1 ? nullptr : pProgress, bQuiet);
        fQ2 = pCV->mfQ2;
        fQ2Cum = pCV->mfQ2Cum;
        fQ2Lim = pCV->GetQ2Lim();
        // The containers are made with the first cross-validated component. mpCVSSY starts with an
        // extra row for the state before that component, so after a components it has a + 1 rows,
        // the layout GetVIPCVSet relies on.
        if (!mpWCVSets) {
            mpWCVSets = std::make_unique<MatrixVector>();
            mpCCVSets = std::make_unique<MatrixVector>();
            mpQ2VY = std::make_unique<NCDataMatrix<float>>(0, M);
            mpQ2VYCum = std::make_unique<NCDataMatrix<float>>(0, M);
            mpCVSSY = std::make_unique<NCDataMatrix<float>>(0, pCV->mSSBefore.Size());
            mpCVSSY->InsertRow(1, pCV->mSSBefore);
        }
        mpWCVSets->push_back(std::make_shared<NCDataMatrix<float>>(pCV->mCVWeights));
        mpQ2VY->InsertRow(mpQ2VY->SizeRows() + 1, pCV->mQ2VY);
        mpQ2VYCum->InsertRow(mpQ2VYCum->SizeRows() + 1, pCV->mQ2VYCum);
        mpCCVSets->push_back(std::make_shared<NCDataMatrix<float>>(pCV->mCVYWeights));
        // A row of another width, as after a change in the number of rounds, is left out.
        // GetVIPCVSet then finds too few rows and throws.
        if (mpCVSSY->SizeColumns() == pCV->mSSAfter.Size())
            mpCVSSY->InsertRow(mpCVSSY->SizeRows() + 1, pCV->mSSAfter);
    }

    // The residuals have to be up to date before UpdateSS, which measures what A components leave
    // of Y.
    mpPLS->CalculateResiduals();
    UpdateSS(*mpPLS->mpYResiduals, mSSVarY, mSSY, -1);
    // Without cross-validation the two matrices are passed as null and the three Q2 values as
    // missing.
    PostComponent(A, mT, pCV ? &pCV->mCVLoadings : nullptr, pCV ? &pCV->mCVRoundScores : nullptr, fQ2, fQ2Cum, fQ2Lim,
                  mpPLS->miIterations);
    return true;
}

// Judges the last component in use, which need not be the last computed one. Without
// cross-validation, or with no stored Q2 row for that component, the answer is NA.
int NCPLSModel::GetSignificance()
{
    const int A = miNumComponents;
    if (!mModelOptions.mbCrossValidate || mModelOptions.miCVRounds < 1 || !mpQ2VY || mpQ2VY->SizeRows() < A)
        return SignificanceE::NA;
    const int M = PredictiveModel::SizeYTerms();
    NCDataVector<float> r2vy(M, kMis);
    for (int k = 1; k <= M; ++k)
        r2vy(k, GetR2VY(A, k));
    return PLSCrossValidation::GetSignificance(SizeObservations(), SizeXTerms(), M, A, GetR2Y(A), r2vy, mQ2[A],
                                               (*mpQ2VY)[A], mQ2Lim[A]);
}

// ---- streaming -------------------------------------------------------------------------------------------

bool NCPLSModel::UStreamableWrite(std::ostream& os)
{
    OutputStreamDirectory dir(os, 5);
    WriteToStreamDir(mSSY, dir, 6);
    WriteToStreamDir(mSSVarY, dir, 7);
    // Closed before the stream is tested, so a failure while finishing the directory shows in the
    // result too.
    dir.Close();
    return os.good();
}

bool NCPLSModel::UStreamableRead(std::istream& is)
{
    Clear();
    if (!UStreamableReadBases(is))
        return false;
    return StreamRecord::ReadDirectory(is, [&](InputStreamDirectory& dir) -> bool {
        // Read into locals and assigned only after all checks pass, so sums of squares of the
        // wrong shape never reach the members.
        NCDataVector<float> ss;
        NCDataMatrix<float> ssVar;
        ReadFromStreamDir(ss, dir, 6, true);
        ReadFromStreamDir(ssVar, dir, 7, true);
        dir.Close();
        // One row (and element) before any component and one per computed
        // component, one column per Y term.
        const int rows = StoredComponentRows();
        // With 3 stored components and 2 Y terms, ss must have 4 elements and ssVar must be 4 x 2.
        // GetSSY and GetR2VY index by component count plus one and depend on this.
        if (ss.Size() != rows + 1 || ssVar.SizeRows() != rows + 1 ||
            ssVar.SizeColumns() != PredictiveModel::SizeYTerms())
            return false;
        // Guards the loops that index these matrices by component, such as the one in
        // DeflatedWorkset, against a stream with too few rows.
        if (mW.SizeRows() < rows || mC.SizeRows() < rows || mP.SizeRows() < rows || mT.SizeRows() < rows)
            return false;
        mSSY = ss;
        mSSVarY = ssVar;
        return true;
    });
}
