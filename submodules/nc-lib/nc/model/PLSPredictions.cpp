/*
 * Predicts new observations with a PLS model and answers requests for residuals, predicted Y and
 * cross-validated Y. Predict must run before results that depend on scores are asked for: it fills
 * the score matrix, the component count and the loadings that the residual methods read later.
 * Scores lie with components as rows and observations as columns, so mT[b] is the whole score
 * vector of component b. Costlier results are formed on demand and kept in mutable members, which
 * the const methods fill and which Predict, row removal and concatenation must keep in step with
 * the data.
 */
#include "nc/model/PLSPredictions.h"

#include <algorithm>
#include <locale>
#include <vector>

#include "nc/mat/kernels/PLSPrediction.h"
#include "nc/model/ModelProject.h"
#include "nc/model/PLSModel.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"
#include "nc/workset/PSPipe.h"
#include "utl/Precondition.h"
#include "utl/UserComm.h"

namespace
{
using NCMissing::kMis;
using NCMissing::kMisInt;
} // namespace

std::shared_ptr<NCPLSPredictions> NCPLSPredictions::Create(std::shared_ptr<const NCPLSModel> pModel,
                                                           const PSData* pData, int iModelNumber,
                                                           std::shared_ptr<ModelProject> pProject,
                                                           const NCPredictionOptions* pOptions, const char* szTitle,
                                                           bool bPredictNow)
{
    std::shared_ptr<NCPLSPredictions> p(
        new NCPLSPredictions(std::move(pModel), pData, iModelNumber, std::move(pProject), pOptions, szTitle));
    // With bPredictNow false the object comes back with an empty score matrix and the caller has
    // to run Predict itself.
    if (bPredictNow)
        p->Predict();
    return p;
}

NCPLSPredictions::NCPLSPredictions(std::shared_ptr<const NCPLSModel> pModel, const PSData* pData, int iModelNumber,
                                   std::shared_ptr<ModelProject> pProject, const NCPredictionOptions* pOptions,
                                   const char* szTitle)
    : PredictivePredictions(pModel->GetPredictiveModel(), iModelNumber, pData, std::move(pProject), pOptions, szTitle),
      mpPLSModel(pModel),
      mpPLSPredictive(pModel->GetPredictiveModel())
{
    // No rows yet, but a column per observation, so the matrix already has the width of the score
    // vectors inserted later.
    mT = NCDataMatrix<float>(0, mXVar.SizeRows());
}

NCPLSPredictions::~NCPLSPredictions() = default;

void NCPLSPredictions::Predict()
{
    const NCDataMatrix<float> C = mpPLSModel->GetC();
    const NCDataMatrix<float> P = mpPLSModel->GetP(TriState::No);
    const NCDataMatrix<float> W = mpPLSModel->GetW(TriState::No);
    // Both caches derive from the model and scores of the previous run; keeping them would mix old
    // residuals or round scores with the new prediction.
    mpCrossValidationTCache.reset();
    mpFinalXResiduals.reset();
    // The loadings are stored beside the scores because residuals are formed later, when the model
    // might return different ones.
    mLoadings = P;
    // Scores and predicted Y without the X residuals, which are formed when a
    // result asks for them (the same bits as the step-by-step prediction).
    NCPLSPred core(mXVar, W, P, C, kMissingTolerance);
    const std::vector<NCDataVector<float>> T = core.CalcScoresAndY();
    // Starting again from zero rows keeps a second Predict from appending its components after
    // those of the first.
    mT = NCDataMatrix<float>(0, mXVar.SizeRows());
    for (const NCDataVector<float>& t : T)
        mT.InsertRow(mT.SizeRows() + 1, t);
    miComponents = static_cast<int>(T.size());
    mFinalYPred = *core.mpYPred;
    mFinalYPred.ForceUnlink();
}

const NCDataMatrix<float>& NCPLSPredictions::FinalXResiduals() const
{
    // The returned reference stays valid only until Predict or DoConcat resets the cache, so
    // callers that need it longer should copy the matrix.
    if (!mpFinalXResiduals)
        mpFinalXResiduals = std::make_unique<NCDataMatrix<float>>(NCResidualsAfter(mXVar, mT, mLoadings, miComponents));
    return *mpFinalXResiduals;
}

NCDataMatrix<float> NCPLSPredictions::GetRawXResiduals(int a) const
{
    DV_PRECONDITION(a >= 0 && a <= miComponents);
    // With three components, a = 0 gives the X data untouched, a = 3 the cached matrix, and a = 1
    // or 2 a fresh calculation on each call.
    if (a == 0)
        return mXVar;
    if (a == miComponents)
        return FinalXResiduals();
    return NCResidualsAfter(mXVar, mT, mLoadings, a);
}

NCDataMatrix<float> NCPLSPredictions::GetRawYPredictions(int a) const
{
    const NCDataMatrix<float> C = mpPLSModel->GetC();
    // The scores date from the last Predict while C is fetched now, so the component number is
    // checked against both row counts.
    DV_PRECONDITION(a >= 0 && a <= mT.SizeRows() && a <= C.SizeRows());
    NCDataMatrix<float> Y(mYVar.SizeRows(), mYVar.SizeColumns(), 0.0f);
    // Each component adds the outer product of its scores and Y weights: a score of 2 and a weight
    // of 0.5 add 1.0 to that cell. For a = 0 the result stays all zeros.
    for (int b = 1; b <= a; ++b)
        Y.AddVprimV(mT[b], C[b], 1.0f);
    return Y;
}

void NCPLSPredictions::UpdateTCV() const
{
    // The cache is set before any exit, so a model without rounds leaves an empty list rather than
    // a null pointer.
    mpCrossValidationTCache = std::make_unique<MatrixVector>();
    const int R = mpPLSModel->GetCVRounds();
    if (R <= 0)
        return;
    const int A = mpPLSModel->GetComponents();
    const int n = mXVar.SizeRows();
    MatrixVector& sets = *mpCrossValidationTCache;
    // One separate matrix per component, stored at index a - 1; it grows by a row per round and
    // has a column per observation.
    for (int a = 1; a <= A; ++a)
        sets.push_back(std::make_shared<NCDataMatrix<float>>(0, n));
    std::vector<NCDataMatrix<float>> Psets, Wsets;
    std::vector<std::shared_ptr<const NCDataMatrix<float>>> Csets;
    for (int a = 1; a <= A; ++a) {
        Psets.push_back(mpPLSModel->GetPCVSet(a, TriState::No));
        Wsets.push_back(mpPLSModel->GetWCVSet(a, TriState::No));
        Csets.push_back(mpPLSModel->GetCCVSet(a));
    }
    // Every set holds a row per round: a set with fewer rows (a damaged
    // file) fails at the first round it lacks, with the rounds before it
    // kept in the score sets.
    for (int g = 1; g <= R; ++g) {
        // The model stores a matrix per component with rounds as rows, while the prediction needs
        // a matrix per round with components as rows. Row g of each component's set is therefore
        // gathered here into row a.
        NCDataMatrix<float> Pg(A, mXVar.SizeColumns()), Wg(A, mXVar.SizeColumns()), Cg(A, mYVar.SizeColumns());
        for (int a = 1; a <= A; ++a) {
            const size_t i = static_cast<size_t>(a - 1);
            Pg.SetRow(a, Psets[i][g]);
            Wg.SetRow(a, Wsets[i][g]);
            // A model that keeps no cross-validated Y weights has no
            // cross-validated scores: its cross-validated predictions are
            // missing.
            if (!Csets[i]) {
                // Clearing drops the sets of all components, so an empty list, not a partly filled
                // one, marks the scores as absent.
                sets.clear();
                return;
            }
            Cg.SetRow(a, (*Csets[i])[g]);
        }
        NCPLSPred core(mXVar, Wg, Pg, Cg, kMissingTolerance);
        const std::vector<NCDataVector<float>> T = core.CalcScoresAndY();
        for (int a = 1; a <= A; ++a) {
            NCDataMatrix<float>& set = *sets[static_cast<size_t>(a - 1)];
            // Rounds are appended in ascending order, which makes row g of a set belong to round
            // g, as GetYPredCV expects.
            set.InsertRow(set.SizeRows() + 1, T[static_cast<size_t>(a - 1)]);
        }
    }
}

NCDataMatrix<float> NCPLSPredictions::GetYPredCV(int a, int y, TriState::State eUnscale,
                                                 TriState::State eBackTransform) const
{
    bool bUnscale = false, bBack = false;
    ResolveUnits(eUnscale, eBackTransform, bUnscale, bBack);
    const MatrixID id(a, y, MatrixID::YPredCV);
    NCDataMatrix<float> result;
    // The cache holds values before any unit conversion, since the id carries only component and Y
    // term; conversion is applied to the copy below on each call.
    if (const auto p = mMatrixCache.GetCachedMatrix(id)) {
        result = *p;
    } else {
        const int n = mXVar.SizeRows();
        const int R = miCVRounds;
        result = NCDataMatrix<float>(n, std::max(R, 0), 0.0f);
        for (int b = 1; b <= a; ++b) {
            const auto pT = GetTCVSet(b);
            const auto pC = mpPLSModel->GetCCVSet(b);
            // No score sets (no stored cross-validated Y weights): missing.
            // A set without round g fails at its row.
            const bool bHave = pT && pC;
            for (int g = 1; g <= R; ++g) {
                const float c = bHave ? (*pC)[g][y] : kMis;
                for (int k = 1; k <= n; ++k) {
                    // A cell that has become missing stays missing through later components,
                    // because nothing more is added to it.
                    if (mInWorkset[k] || result[k][g] == kMis)
                        continue;
                    const float t = bHave ? (*pT)[g][k] : kMis;
                    // A running sum of 1.0 with score 2 and weight 0.5 becomes 2.0; if either
                    // factor is missing the cell turns missing.
                    result(k, g, t == kMis || c == kMis ? kMis : result[k][g] + t * c);
                }
            }
        }
        bool bAnyNew = false;
        for (int k = 1; k <= n; ++k)
            bAnyNew = bAnyNew || !mInWorkset[k];
        // Sits in the branch that computes the matrix, so a request answered from the cache does
        // not repeat the message.
        if (!bAnyNew)
            if (UserComm* pSink = UserComm::GetUserComm())
                pSink->InformUser(
                    UserCommMessage(ExceptionMessage(
                        "YPredPScv is a statistics name and should not be translated",
                        "All observations in the predictionset also belong to the workset.\nSince YPredPScv only can "
                        "be calculated for observations not in the workset, all YPredPScv values will be missing.")),
                    UserCommMessage(ExceptionMessage("YPredCV")), 84587);
        // Workset rows were skipped in the sum and still hold their initial 0, which would read as
        // a real prediction.
        for (int k = 1; k <= n; ++k)
            if (mInWorkset[k])
                result.SetRow(k, kMis);
        mMatrixCache.CacheMatrix(id, result);
    }
    if (!bUnscale && !bBack)
        return result;
    ColumnTerms one;
    // All columns are rounds of the same Y term, so each is converted alone as a one-column matrix
    // with a one-term list.
    one.AppendTerm(mYTerms[y]);
    for (int g = 1; g <= result.SizeColumns(); ++g) {
        NCDataMatrix<float> col(result.SizeRows(), 1);
        for (int k = 1; k <= result.SizeRows(); ++k)
            col(k, 1, result[k][g]);
        BackY(col, one, bBack, "Predictions are not available.");
        for (int k = 1; k <= result.SizeRows(); ++k)
            result(k, g, col[k][1]);
    }
    return result;
}

void NCPLSPredictions::RemoveObservations(const NCIntegralVector<int, kMisInt>& rObs)
{
    RemovePredictiveObservations(rObs);
    if (rObs.Size() == 0)
        return;
    // Residual rows belong to single observations, so an existing cache is trimmed with the same
    // row numbers instead of being formed again.
    if (mpFinalXResiduals)
        mpFinalXResiduals->RemoveRows(rObs);
    if (mFinalYPred.SizeRows() > 0)
        mFinalYPred.RemoveRows(rObs);
}

bool NCPLSPredictions::CanConcat(const NCPredictions& rOther) const
{
    // The cast gives null for another prediction type, which makes the answer false. The models
    // are compared by pointer, so two equal but separate model objects do not qualify.
    const auto* pOther = dynamic_cast<const NCPLSPredictions*>(&rOther);
    return pOther && CanConcatPredictive(rOther) && mFinalYPred.SizeColumns() == pOther->mFinalYPred.SizeColumns() &&
           mpPLSModel == pOther->mpPLSModel && mpPLSPredictive == pOther->mpPLSPredictive;
}

void NCPLSPredictions::DoConcat(const NCPredictions& rOther)
{
    // A reference cast throws std::bad_cast on another type, so CanConcat should have returned
    // true first.
    const auto& other = dynamic_cast<const NCPLSPredictions&>(rOther);
    DoConcatPredictive(rOther);
    // Formed again from the joined rows when a result asks for them.
    mpFinalXResiduals.reset();
    mFinalYPred.ConcatRows(other.mFinalYPred);
}
