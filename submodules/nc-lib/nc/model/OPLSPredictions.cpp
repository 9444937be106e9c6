/*
 * Predicts new observations by running their X through NCOPLSPred, which takes out one orthogonal
 * component per call. Init does this first with each cross-validation group's model, collecting
 * scores per component, and then with the full model, keeping the predictive scores of every
 * level. GetRawXResiduals later combines those stored scores with the loadings of the model, which
 * is therefore held by shared pointer. Vectors of levels and groups count from 0, matrix rows from
 * 1.
 */
#include "nc/model/OPLSPredictions.h"

#include <locale>
#include <string>

#include "nc/mat/OPLSCrossValidation.h"
#include "nc/mat/OPLSPrediction.h"
#include "nc/model/OPLSModel.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"
#include "nc/util/ncprogr.h"
#include "utl/Precondition.h"

using NCMissing::kMisInt;

namespace
{
// A count of 0 gives an empty matrix that still has the column count, so rows can be inserted
// later. A count beyond the rows is clipped.
NCDataMatrix<float> LeadingRows(const NCDataMatrix<float>& M, int n)
{
    return n > 0 ? M.GetRowSubMatrix(1, std::min(n, M.SizeRows())) : NCDataMatrix<float>(0, M.SizeColumns());
}
} // namespace

// Two steps: the object is constructed first, then Init fills it. The cross-validation data is
// read during Init only and not kept.
std::shared_ptr<NCOPLSPredictions> NCOPLSPredictions::Create(std::shared_ptr<const NCOPLSModel> pModel,
                                                             const PSData* pData, const OPLSCrossvalidationData& rCV,
                                                             int iModelNumber, std::shared_ptr<ModelProject> pProject,
                                                             const NCPredictionOptions* pOptions, const char* szTitle)
{
    std::shared_ptr<NCOPLSPredictions> p(
        new NCOPLSPredictions(std::move(pModel), pData, iModelNumber, std::move(pProject), pOptions, szTitle));
    p->Init(rCV);
    return p;
}

NCOPLSPredictions::NCOPLSPredictions(std::shared_ptr<const NCOPLSModel> pModel, const PSData* pData, int iModelNumber,
                                     std::shared_ptr<ModelProject> pProject, const NCPredictionOptions* pOptions,
                                     const char* szTitle)
    : NCPLSPredictions(pModel, pData, iModelNumber, std::move(pProject), pOptions, szTitle), mpOPLSModel(pModel)
{}

NCOPLSPredictions::~NCOPLSPredictions() = default;

void NCOPLSPredictions::Init(const OPLSCrossvalidationData& rCV)
{
    const NCOPLSModel& m = *mpOPLSModel;
    const int R = m.GetCVRounds(), O = m.SizeOrthogonalComponents(), Ap = m.SizePredictiveComponents();
    // One tick per level for each group and for the full model, plus a final one. With R = 7 and O
    // = 2 that is 8 * 3 + 1 = 25.
    NCProgress progress(ExceptionMessage("Calculating Predictions.").ToString(std::locale()), 0.0f,
                        static_cast<float>((R + 1) * (O + 1) + 1), false, false, true, std::string());
    float value = 0.0f;
    mpCrossValidationTCache = std::make_unique<MatrixVector>();
    const int G = static_cast<int>(rCV.mWLists.size());
    // Skipped unless there is a stored model for each round, since the loop indexes the lists by
    // group.
    if (R > 0 && G >= R && static_cast<int>(rCV.mWo.size()) >= R) {
        const int A = m.GetComponents();
        // One matrix per component, with a row per group and a column per new observation.
        std::vector<NCDataMatrix<float>> sets(static_cast<size_t>(A), NCDataMatrix<float>(0, mXVar.SizeRows()));
        for (int g = 0; g < R; ++g) {
            const size_t i = static_cast<size_t>(g);
            NCOPLSPred core(&mXVar, &rCV.mWLists[i], &rCV.mPLists[i], &rCV.mCLists[i], &rCV.mWo[i], &rCV.mPo[i],
                            &rCV.mCo[i]);
            // The scores are read only after all O orthogonal components are removed, because the
            // predictive scores change with each removal.
            for (;;) {
                progress.SetValueInternal(++value);
                if (core.mTo.SizeRows() >= O)
                    break;
                core.CalcNextComponent();
            }
            for (int k = 1; k <= Ap; ++k)
                sets[static_cast<size_t>(k - 1)].InsertRow(g + 1, core.mT[k]);
            // Orthogonal sets follow the predictive ones: with Ap = 2, the first goes to index 2.
            for (int l = 1; l <= O; ++l)
                sets[static_cast<size_t>(Ap + l - 1)].InsertRow(g + 1, core.mTo[l]);
        }
        for (auto& s : sets)
            mpCrossValidationTCache->push_back(std::make_shared<NCDataMatrix<float>>(s));
    }
    CalculateTAndYPred(progress, value);
    miComponents = m.GetComponents();
    progress.SetValueInternal(++value);
}

// Runs the full model level by level. mTLevels[k] receives the predictive scores after k
// orthogonal components, and mT the last level's scores followed by the orthogonal rows.
void NCOPLSPredictions::CalculateTAndYPred(NCProgress& rProgress, float& rValue)
{
    const NCOPLSModel& m = *mpOPLSModel;
    const int O = m.SizeOrthogonalComponents(), Ap = m.SizePredictiveComponents();
    NCOPLSPred core(&mXVar, &m.GetWMatrices(), &m.GetPMatrices(), &m.GetCMatrices(), &m.GetWo(), &m.GetPo(),
                    &m.GetCo());
    rProgress.SetValueInternal(++rValue);
    // Copied before the first removal; these scores cover all fitted predictive components,
    // including those not in use.
    const NCDataMatrix<float> T0 = core.mT;
    mTLevels.assign(1, LeadingRows(core.mT, Ap));
    for (int k = 1; k <= O; ++k) {
        core.CalcNextComponent();
        mTLevels.push_back(LeadingRows(core.mT, Ap));
        rProgress.SetValueInternal(++rValue);
    }
    mTo = core.mTo;
    mT = mTLevels.back();
    for (int l = 1; l <= mTo.SizeRows(); ++l)
        mT.InsertRow(mT.SizeRows() + 1, mTo[l]);

    if (m.GetComponents() > 0) {
        mFinalYPred = core.mPredictedY;
        const int Atot = m.GetNumPredictive();
        const NCDataMatrix<float>& C0 = m.GetCMatrices().front();
        // The core predicts with the whole block, so the share of predictive components not in use
        // is subtracted. With 3 fitted and 2 in use, component 3 is taken out; with the full block
        // in use the loop does nothing.
        for (int k = Atot; k > Ap; --k)
            mFinalYPred.AddVprimV(T0[k], C0[k], -1.0f);
    } else {
        mFinalYPred = NCDataMatrix<float>(mXVar.SizeRows(), mYVar.SizeColumns(), 0.0f);
    }
    // The core's X already lacks the orthogonal part. Only the predictive part remains to be
    // subtracted, with the loadings of the same level as the scores.
    mFinalXResiduals = core.mCorrectedX;
    if (Ap > 0) {
        const NCDataMatrix<float>& P = m.GetPMatrices()[static_cast<size_t>(O)];
        for (int l = 1; l <= Ap; ++l)
            mFinalXResiduals.AddVprimV(mTLevels.back()[l], P[l], -1.0f);
    }
}

// Zero components return X itself and the full count returns the stored result. Otherwise n is
// split: with Ap = 2, n = 3 means 2 predictive and 1 orthogonal component.
NCDataMatrix<float> NCOPLSPredictions::GetRawXResiduals(int n) const
{
    if (n == 0)
        return mXVar;
    if (n == mT.SizeRows())
        return mFinalXResiduals;
    const int Ap = mpOPLSModel->SizePredictiveComponents();
    const int p = std::min(n, Ap), o = std::max(0, n - Ap);
    DV_PRECONDITION(o < static_cast<int>(mTLevels.size()) && o <= mTo.SizeRows());
    // Scores and loadings must come from the same level, o, because the predictive block differs
    // between levels.
    const NCDataMatrix<float>& T = mTLevels[static_cast<size_t>(o)];
    const NCDataMatrix<float>& P = mpOPLSModel->GetPMatrices()[static_cast<size_t>(o)];
    const NCDataMatrix<float>& Po = mpOPLSModel->GetPo();
    NCDataMatrix<float> E = mXVar;
    for (int k = 1; k <= p; ++k)
        E.AddVprimV(T[k], P[k], -1.0f);
    for (int k = 1; k <= o; ++k)
        E.AddVprimV(mTo[k], Po[k], -1.0f);
    return E;
}

void NCOPLSPredictions::UpdateTCV() const
{
    if (!mpCrossValidationTCache)
        mpCrossValidationTCache = std::make_unique<MatrixVector>();
}

void NCOPLSPredictions::RemoveObservations(const NCIntegralVector<int, kMisInt>&)
{
    throw NCInternalError("NCOPLSPredictions::RemoveObservations");
}

// Checks the shapes DoConcat relies on and requires the very same model object. The number of
// levels is compared first, so the loop can index both lists.
bool NCOPLSPredictions::CanConcat(const NCPredictions& rOther) const
{
    const auto* pOther = dynamic_cast<const NCOPLSPredictions*>(&rOther);
    if (!pOther || !NCPLSPredictions::CanConcat(rOther) || mTLevels.size() != pOther->mTLevels.size() ||
        mTo.SizeRows() != pOther->mTo.SizeRows() || mpOPLSModel != pOther->mpOPLSModel ||
        mFinalXResiduals.SizeColumns() != pOther->mFinalXResiduals.SizeColumns())
        return false;
    for (std::size_t i = 0; i < mTLevels.size(); ++i)
        if (mTLevels[i].SizeRows() != pOther->mTLevels[i].SizeRows())
            return false;
    return true;
}

void NCOPLSPredictions::DoConcat(const NCPredictions& rOther)
{
    const auto& other = dynamic_cast<const NCOPLSPredictions&>(rOther);
    NCPLSPredictions::DoConcat(rOther);
    // Observations are columns in the score matrices but rows in the residuals, hence the two
    // directions of joining.
    for (std::size_t i = 0; i < mTLevels.size(); ++i)
        mTLevels[i].ConcatColumns(other.mTLevels[i]);
    mTo.ConcatColumns(other.mTo);
    mFinalXResiduals.ConcatRows(other.mFinalXResiduals);
}
