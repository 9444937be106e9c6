/*
 * Applies a fitted model to the observations of one data set. Construction runs the prediction
 * core once over the preprocessed X and then takes the predictive scores from it. Residuals,
 * predicted X and T2 are formed on each call from those scores and the model's loadings, while
 * cross-validated Y goes through the matrix cache. Removing or appending observations must change
 * the base data, the core and the scores in that order, so that they keep describing the same
 * observations. A model without predictive components has no core, and the scores are then
 * matrices with no rows.
 */
#include "nc/model/O2PLSPredictions.h"

#include <set>

#include "nc/mat/O2PLSPrediction.h"
#include "nc/model/ModelProject.h"
#include "nc/model/O2PLSModel.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"
#include "utl/UserComm.h"

namespace
{
using NCMissing::kMis;
using NCMissing::kMisInt;
// Block argument for BackPipeVariables when the matrix holds X variables.
constexpr int kO2PLSXBlock = 0;
// Matrix-cache kind of the predicted Y of one cross-validation round.
constexpr int kRoundYPred = 36;

// Rows are counted from 1: n = 2 on a five-row matrix gives rows 1 and 2.
NCDataMatrix<float> Rows(const NCDataMatrix<float>& M, int n)
{
    // A count of zero keeps the column width, so the receiver still sees how many variables there
    // are.
    if (n <= 0)
        return NCDataMatrix<float>(0, M.SizeColumns());
    return M.GetRowSubMatrix(1, n);
}

void ThrowPredictionsOnlyForA()
{
    throw NCError(
        ExceptionMessage("OPLS models can only calculate predictions for component 0 or after the last component."));
}
} // namespace

std::shared_ptr<NCO2PLSPredictions> NCO2PLSPredictions::Create(std::shared_ptr<const NCO2PLSModel> pModel,
                                                               const PSData* pData, int iModelNumber,
                                                               std::shared_ptr<ModelProject> pProject,
                                                               const NCPredictionOptions* pOptions, const char* szTitle)
{
    return std::shared_ptr<NCO2PLSPredictions>(
        new NCO2PLSPredictions(std::move(pModel), pData, iModelNumber, std::move(pProject), pOptions, szTitle));
}

// The base class is initialised before mpO2Model, so pModel is still intact when
// GetPredictiveModel is called and is moved away only afterwards. The body must therefore use
// mpO2Model, not pModel.
NCO2PLSPredictions::NCO2PLSPredictions(std::shared_ptr<const NCO2PLSModel> pModel, const PSData* pData,
                                       int iModelNumber, std::shared_ptr<ModelProject> pProject,
                                       const NCPredictionOptions* pOptions, const char* szTitle)
    : PredictivePredictions(pModel->GetPredictiveModel(), iModelNumber, pData, std::move(pProject), pOptions, szTitle),
      mpO2Model(std::move(pModel))
{
    const NCO2PLSModel& m = *mpO2Model;
    const int A = m.GetComponents();
    // Q is cut to its first A rows and S to one row per X-side orthogonal component, so that the
    // core gets just the rows that belong to those counts. With A = 0 mpCore stays null, which the
    // other methods test for.
    if (A > 0)
        mpCore = std::make_unique<NCO2PLSYPred>(mXVar, m.GetP(TriState::No), m.GetW(TriState::No), Rows(m.GetQ(), A),
                                                m.GetWo(TriState::No), m.GetPo(TriState::No),
                                                Rows(m.GetS(), m.GetXSideOrthogonalComponents()), m.GetBt(),
                                                m.SizeYTerms(), m.GetNumXResidualPCAComponents());
    Predict();
}

NCO2PLSPredictions::~NCO2PLSPredictions() = default;

void NCO2PLSPredictions::Predict()
{
    // Scores lie with components as rows and observations as columns; the empty matrix keeps the
    // observation count as its width.
    mT = mpCore ? mpCore->GetT() : NCDataMatrix<float>(0, mXVar.SizeRows());
    // Per-round scores made from earlier scores must not outlive them; UpdateTCV builds them
    // again.
    mpCrossValidationTCache.reset();
    miComponents = mpO2Model->GetComponents();
}

NCDataMatrix<float> NCO2PLSPredictions::GetTo() const
{
    return mpCore ? mpCore->GetTo() : NCDataMatrix<float>(0, mXVar.SizeRows());
}

NCDataMatrix<float> NCO2PLSPredictions::GetRawYPredictions(int a) const
{
    // After no component nothing is predicted yet: Y at its centre, zero in
    // scaled units, as for every predictive model. Between 0 and the last
    // component the orthogonal parts are not separated: refused.
    if (a == 0)
        return NCDataMatrix<float>(mXVar.SizeRows(), SizeYTerms(), 0.0f);
    // With three components, a = 1 and a = 2 throw and a = 3 passes.
    if (a != miComponents)
        ThrowPredictionsOnlyForA();
    return mpCore ? mpCore->GetPrediction() : NCDataMatrix<float>(mXVar.SizeRows(), SizeYTerms(), 0.0f);
}

NCDataMatrix<float> NCO2PLSPredictions::GetXPred(TriState::State eUnscaled, TriState::State eBackTransformed) const
{
    // X is rebuilt in scaled units as the sum of score times loading over the predictive
    // components and then the orthogonal ones.
    NCDataMatrix<float> X(mXVar.SizeRows(), mXVar.SizeColumns(), 0.0f);
    const NCDataMatrix<float> P = mpO2Model->GetP(TriState::No), Po = mpO2Model->GetPo(TriState::No);
    const NCDataMatrix<float> To = GetTo();
    // Adds the outer product of score row j and loading row j: a score of 2 and a loading of 0.5
    // add 1 to that cell.
    for (int j = 1; j <= miComponents; ++j)
        X.AddVprimV(mT[j], P[j], 1.0f);
    // Both bounds are needed, since To has no rows when there is no core while Po comes from the
    // model.
    for (int j = 1; j <= To.SizeRows() && j <= Po.SizeRows(); ++j)
        X.AddVprimV(To[j], Po[j], 1.0f);
    // The option says to keep the scaling and the flag says to remove it, hence the negation.
    const bool bUnscaled = TriState::Resolve(eUnscaled, !mOptions.mbKeepScaled);
    const bool bBack = TriState::Resolve(eBackTransformed, mOptions.mbBackTransform);
    if (bUnscaled || bBack)
        BackPipeVariables(X, ConstProject(), kO2PLSXBlock, miModelNumber, GetXTerms(), bUnscaled, bBack);
    return X;
}

NCDataMatrix<float> NCO2PLSPredictions::GetXPred(int a, TriState::State eUnscaled,
                                                 TriState::State eBackTransformed) const
{
    // Stricter than the Y predictions: a = 0 is refused too, unless the model itself has no
    // components.
    if (a != miComponents)
        ThrowPredictionsOnlyForA();
    return GetXPred(eUnscaled, eBackTransformed);
}

NCDataMatrix<float> NCO2PLSPredictions::GetRawXResiduals(int a, int ao, int ayo) const
{
    // With nothing to subtract the preprocessed X is the residual.
    if (a == 0 && ao == 0 && ayo == 0)
        return mXVar;
    const NCO2PLSModel& m = *mpO2Model;
    // The three counts are independent, so a = 0 with ao = 1 is valid and removes one orthogonal
    // part while leaving the predictive ones in.
    if (a < 0 || a > miComponents || ao < 0 || ao > m.GetXSideOrthogonalComponents() || ayo < 0 ||
        ayo > m.GetYSideOrthogonalComponents())
        throw NCError(ExceptionMessage("Component number out of range in NCO2PLSPredictions::GetRawXResiduals."));
    NCDataMatrix<float> E = mXVar;
    const NCDataMatrix<float> To = GetTo(), Po = m.GetPo(TriState::No), P = m.GetP(TriState::No);
    for (int j = 1; j <= ao; ++j)
        E.AddVprimV(To[j], Po[j], -1.0f);
    for (int j = 1; j <= a; ++j)
        E.AddVprimV(mT[j], P[j], -1.0f);
    // The Y-side orthogonal scores are derived from the set's Y, which the stored core does not
    // use. A prediction in the opposite direction, from Y to X, is made here for them, and its
    // scores are paired with the rows of R.
    if (ayo > 0) {
        const int A = miComponents;
        const NCO2PLSXPred ypred(mYVar, Rows(m.GetQ(), A), m.GetC(), P, m.GetCo(), m.GetQo(), m.GetR(), m.GetBu(),
                                 m.SizeXTerms(), m.GetNumYResidualPCAComponents());
        for (int j = 1; j <= ayo; ++j)
            E.AddVprimV(ypred.GetTo()[j], m.GetR()[j], -1.0f);
    }
    return E;
}

NCDataMatrix<float> NCO2PLSPredictions::GetRawXResiduals(int a) const
{
    // The full count stands for all predictive and all X-side orthogonal components; the Y-side
    // part is left in the residual.
    if (a == miComponents)
        return GetRawXResiduals(miComponents, mpO2Model->GetXSideOrthogonalComponents(), 0);
    if (a == 0)
        return GetRawXResiduals(0, 0, 0);
    throw NCError(
        ExceptionMessage("X residuals for OPLS models can only be obtained for the full model or component 0."));
}

NCDataVector<float> NCO2PLSPredictions::GetT2(int a) const
{
    const NCO2PLSModel& m = *mpO2Model;
    NCDataVector<float> centres, ss;
    m.GetT2Reference(centres, ss);
    // No component, and a count below zero, give zeros.
    NCDataMatrix<float> S = mT;
    const NCDataMatrix<float> To = GetTo();
    // Orthogonal scores follow the predictive ones, the order that centres and ss must share: with
    // two predictive components the first orthogonal score is row 3.
    for (int j = 1; j <= To.SizeRows(); ++j)
        S.InsertRow(S.SizeRows() + 1, To[j]);
    NCDataVector<float> r(SizeObservations());
    // The degrees of freedom come from the model's own observation count, not from the size of the
    // predicted set.
    CalculateT2(r, a, S, centres, ss, m.SizeObservations() - 1, m.GetModelOptions().mfT2ScoreCentre);
    return r;
}

void NCO2PLSPredictions::UpdateTCV() const
{
    const int A = miComponents;
    // Filled aside and handed over at the end, so a round that throws leaves the member as it was.
    auto pCache = std::make_unique<MatrixVector>();
    for (int k = 1; k <= A; ++k)
        pCache->push_back(std::make_shared<NCDataMatrix<float>>(0, SizeObservations()));
    // Rounds whose parameters were not stored cannot be predicted, so the smaller count rules.
    const int G = std::min(mpO2Model->GetCVRounds(), mpO2Model->GetStoredCVRounds());
    for (int g = 1; g <= G && A > 0; ++g) {
        const auto pRound = mpO2Model->GetRawCVPredictionsObject(g, mXVar);
        // Turns rounds of components into components of rounds: row g of matrix k holds round g's
        // scores. Rounds must run upwards from 1, because each insertion goes directly below the
        // previous row.
        for (int k = 1; k <= A; ++k)
            (*pCache)[static_cast<size_t>(k - 1)]->InsertRow(g, pRound->GetT()[k]);
    }
    mpCrossValidationTCache = std::move(pCache);
}

NCDataMatrix<float> NCO2PLSPredictions::GetYPredCV(int a, int y, TriState::State eUnscale,
                                                   TriState::State eBackTransform) const
{
    if (a != mpO2Model->GetComponents())
        throw NCError(
            ExceptionMessage("OPLS models can only calculate cross validated predictions for the full model."));
    if (y < 1 || y > SizeYTerms())
        throw NCInternalError("NCO2PLSPredictions::GetYPredCV");
    // The cached matrix is in scaled units; conversion comes after the lookup, so one entry per Y
    // term serves every choice of units.
    const MatrixID id(y, 0, MatrixID::CVPredictions);
    NCDataMatrix<float> R;
    if (const auto p = Cache().GetCachedMatrix(id)) {
        R = *p;
    } else {
        std::set<unsigned int> workset;
        const ObservationInfoVector& infos = mpO2Model->GetObservationInfoVector();
        for (int i = 1; i <= infos.Size(); ++i)
            if (infos[i])
                workset.insert(infos[i]->GetUniqueID());
        const int N = SizeObservations();
        const int G = std::min(SizeCVRounds(), mpO2Model->GetStoredCVRounds());
        // Starts as all missing, one column per round; cells that the loop skips stay missing.
        R = NCDataMatrix<float>(N, std::max(G, 0), kMis);
        bool bAny = false;
        for (int g = 1; g <= G; ++g) {
            const MatrixID rid(g, 0, kRoundYPred);
            NCDataMatrix<float> Yg;
            // A round's prediction covers all Y terms. With seven rounds, asking for y = 1 and
            // then y = 2 predicts 7 times, not 14, while the entries remain cached.
            if (const auto p = Cache().GetCachedMatrix(rid))
                Yg = *p;
            else {
                Yg = mpO2Model->GetRawCVPredictionsObject(g, mXVar)->GetPrediction();
                mMatrixCache.CacheMatrix(rid, Yg);
            }
            for (int i = 1; i <= N; ++i) {
                const auto* pInfo = mObservations[i];
                // Membership goes by unique ID, not by position, since the two sets number their
                // observations separately.
                if (pInfo && workset.count(pInfo->GetUniqueID()) == 0) {
                    R(i, g, Yg[i][y]);
                    bAny = true;
                }
            }
        }
        // Reached only while the matrix is being built; a call answered from the cache does not
        // repeat the message.
        if (!bAny)
            if (UserComm* pSink = UserComm::GetUserComm())
                pSink->InformUser(
                    UserCommMessage(ExceptionMessage(
                        "YPredPScv is a statistics name, should not be translated",
                        "All observations in the predictionset also belong to the workset. \nSince YPredPScv only "
                        "can be calculated for observations not in the workset, all YPredPScv values will be "
                        "missing.")),
                    UserCommMessage(ExceptionMessage("Should not be translated", "YPredCV")), 84587u);
        // Cells were set one by one after the missing fill, so the missing count is renewed before
        // the matrix is cached.
        R.RecountMisVal();
        mMatrixCache.CacheMatrix(id, R);
    }
    bool bUnscale = false, bBack = false;
    ResolveUnits(eUnscale, eBackTransform, bUnscale, bBack);
    if (bUnscale || bBack) {
        // BackY takes one term per column, but here all columns are rounds of the same Y term.
        // Each is therefore converted alone, as a one-column matrix with a one-term list.
        ColumnTerms term;
        term.AppendTerm(mYTerms[y]);
        for (int g = 1; g <= R.SizeColumns(); ++g) {
            NCDataMatrix<float> col(R.SizeRows(), 1);
            col.SetColumn(1, R.GetColumn(g).GetBuffer());
            col.RecountMisVal();
            BackY(col, term, bBack, "Predictions are not available.");
            R.SetColumn(g, col.GetColumn(1).GetBuffer());
        }
        R.RecountMisVal();
    }
    return R;
}

void NCO2PLSPredictions::RemoveObservations(const NCIntegralVector<int, kMisInt>& rObs)
{
    // The scores are taken from the core last, after it has dropped the same observations as the
    // base.
    RemovePredictiveObservations(rObs);
    if (mpCore)
        mpCore->RemoveObservations(rObs);
    mT = mpCore ? mpCore->GetT() : NCDataMatrix<float>(0, SizeObservations());
}

bool NCO2PLSPredictions::CanConcat(const NCPredictions& rOther) const
{
    const auto* pOther = dynamic_cast<const NCO2PLSPredictions*>(&rOther);
    // The models are compared by pointer: two equal models held as separate objects do not
    // qualify.
    if (!pOther || pOther->mpO2Model != mpO2Model || !CanConcatPredictive(rOther))
        return false;
    // Either both sides have a core or neither has; a mixed pair could not be joined.
    if (!mpCore || !pOther->mpCore)
        return !mpCore && !pOther->mpCore;
    return mpCore->CanConcat(*pOther->mpCore);
}

void NCO2PLSPredictions::DoConcat(const NCPredictions& rOther)
{
    // The reference cast throws std::bad_cast for another type of prediction, so CanConcat should
    // have accepted rOther beforehand.
    const auto& other = dynamic_cast<const NCO2PLSPredictions&>(rOther);
    DoConcatPredictive(rOther);
    if (mpCore && other.mpCore)
        mpCore->Concat(*other.mpCore);
    mT = mpCore ? mpCore->GetT() : NCDataMatrix<float>(0, SizeObservations());
}
