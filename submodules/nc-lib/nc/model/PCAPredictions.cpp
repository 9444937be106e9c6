/*
 * Projects observations onto the loadings of a fitted model and serves their scores, residuals and
 * cross-validated scores. The constructor computes the scores of all components at once, while the
 * final residuals wait for the first request and are then kept. The starting X, the scores and the
 * kept residuals must describe the same observations in the same order, so removing rows edits the
 * residuals and joining rows discards them.
 */
#include "nc/model/PCAPredictions.h"

#include <typeinfo>

#include "nc/mat/PCAPrediction.h"
#include "nc/mat/kernels/PLSPrediction.h"
#include "nc/model/ProjectionModel.h"
#include "nc/util/MissingValue.h"
#include "nc/workset/BlockData.h"
#include "nc/workset/PSData.h"
#include "utl/Precondition.h"

using NCMissing::kMisInt;

std::shared_ptr<NCPCPredictions> NCPCPredictions::Create(std::shared_ptr<const ProjectionModel> pModel,
                                                         const PSData* pData, int iModelNumber,
                                                         std::shared_ptr<ModelProject> pProject,
                                                         const NCPredictionOptions* pOptions, const char* szTitle)
{
    return std::shared_ptr<NCPCPredictions>(
        new NCPCPredictions(std::move(pModel), pData, iModelNumber, std::move(pProject), pOptions, szTitle));
}

// The model pointer is copied into the base, not moved, because mpPCModel is initialised from it
// afterwards. pData must be non-null and hold an X block.
NCPCPredictions::NCPCPredictions(std::shared_ptr<const ProjectionModel> pModel, const PSData* pData, int iModelNumber,
                                 std::shared_ptr<ModelProject> pProject, const NCPredictionOptions* pOptions,
                                 const char* szTitle)
    : NCPredictions(pModel, iModelNumber, pData, std::move(pProject), pOptions, szTitle), mpPCModel(pModel)
{
    const NCDataMatrix<float> P = mpPCModel->GetP(TriState::No);
    Predict(pData->GetXBlock()->mMatrix, P);
}

NCPCPredictions::~NCPCPredictions() = default;

void NCPCPredictions::Predict(const NCDataMatrix<float>& X, const NCDataMatrix<float>& P)
{
    // The scores of every component; the residuals after all of them are
    // formed when a result first asks for them.
    const NCPCAPred core(&X, &P, mOptions.miMaxIterations, kMissingTolerance);
    mStartX = X;
    mLoadings = P;
    // Both caches belong to the former X and loadings and would be wrong for the new ones.
    mpCrossValidationTCache.reset();
    mpFinalResiduals.reset();
    mT = core.mScores;
    mT.ForceUnlink();
    miComponents = P.SizeRows();
}

NCDataMatrix<float> NCPCPredictions::GetRawXResiduals(int a) const
{
    DV_PRECONDITION(a >= 0 && a <= miComponents);
    if (a == 0)
        return mStartX;
    // With 3 components, a = 1 and a = 2 are worked out on each call, while a = 3 is computed once
    // and kept.
    if (a < miComponents)
        return NCResidualsAfter(mStartX, mT, mLoadings, a);
    if (!mpFinalResiduals)
        mpFinalResiduals = std::make_unique<NCDataMatrix<float>>(NCResidualsAfter(mStartX, mT, mLoadings, a));
    return *mpFinalResiduals;
}

void NCPCPredictions::UpdateTCV() const
{
    // The sets are kept only once they are complete: a failed call leaves
    // nothing behind that a later call could take for "not cross-validated".
    auto pSets = std::make_unique<MatrixVector>();
    const int R = mpPCModel->GetCVRounds();
    // Stores an empty list rather than leaving the pointer null, so "not cross-validated" differs
    // from "not yet computed".
    if (R == 0) {
        mpCrossValidationTCache = std::move(pSets);
        return;
    }
    const int A = mpPCModel->GetComponents();
    const int n = mStartX.SizeRows();
    std::vector<NCDataMatrix<float>> loadingSets;
    for (int a = 1; a <= A; ++a) {
        loadingSets.push_back(mpPCModel->GetPCVSet(a, TriState::No));
        // A cross-validated model holds a loading set of one row per round
        // for every component.
        DV_PRECONDITION(loadingSets.back().SizeRows() >= R);
    }
    std::vector<NCDataMatrix<float>> sets(static_cast<size_t>(A), NCDataMatrix<float>(R, n));
    for (int r = 1; r <= R; ++r) {
        // The model keeps one loading matrix per component with a row per round; prediction needs
        // one per round with a row per component. With A = 2 and R = 7 the loop builds seven
        // two-row matrices, and row 3 of sets[0] receives the scores of component 1 under round
        // 3's loadings.
        NCDataMatrix<float> Pr(A, mStartX.SizeColumns());
        for (int a = 1; a <= A; ++a)
            Pr.SetRow(a, loadingSets[static_cast<size_t>(a - 1)][r]);
        const NCPCAPred core(&mStartX, &Pr, mOptions.miMaxIterations, kMissingTolerance);
        for (int a = 1; a <= A; ++a)
            sets[static_cast<size_t>(a - 1)].SetRow(r, core.mScores[a]);
    }
    for (auto& s : sets)
        pSets->push_back(std::make_shared<NCDataMatrix<float>>(std::move(s)));
    mpCrossValidationTCache = std::move(pSets);
}

void NCPCPredictions::RemoveObservations(const NCIntegralVector<int, kMisInt>& rObs)
{
    RemoveObservationsBase(rObs);
    if (rObs.Size() == 0)
        return;
    mStartX.RemoveRows(rObs);
    // A residual row belongs to a single observation, so the remaining rows stay valid and need no
    // recomputing.
    if (mpFinalResiduals)
        mpFinalResiduals->RemoveRows(rObs);
}

bool NCPCPredictions::CanConcat(const NCPredictions& rOther) const
{
    const auto* pOther = dynamic_cast<const NCPCPredictions*>(&rOther);
    // The model must be the same object, not merely an equal one.
    return pOther && CanConcatBase(rOther) && mpPCModel == pOther->mpPCModel &&
           mStartX.SizeColumns() == pOther->mStartX.SizeColumns();
}

void NCPCPredictions::DoConcat(const NCPredictions& rOther)
{
    // A cast to a reference throws std::bad_cast for another class, before any row is joined;
    // CanConcat answers the same question without throwing.
    const auto& other = dynamic_cast<const NCPCPredictions&>(rOther);
    DoConcatBase(rOther);
    mStartX.ConcatRows(other.mStartX);
    // Formed again from the joined rows when a result asks for them.
    mpFinalResiduals.reset();
}
