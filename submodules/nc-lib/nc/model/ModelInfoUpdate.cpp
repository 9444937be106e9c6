// A model descriptor refreshed from its fitted model, and the Y statistics
// the descriptor fills on demand.
#include <cmath>
#include <utility>

#include "utl/UserComm.h"

#include "nc/dataset/CompoundDataset.h"
#include "nc/dataset/CreateBatchLevelInfo.h"
#include "nc/dataset/DataContainerBase.h"
#include "nc/dataset/FullCompoundDataset.h"
#include "nc/dataset/Variables.h"
#include "nc/model/MOCAModel.h"
#include "nc/model/ModelBase.h"
#include "nc/model/ModelInfo.h"
#include "nc/model/ModelOptions.h"
#include "nc/model/ModelProject.h"
#include "nc/model/O2PLSModel.h"
#include "nc/model/OPLSModel.h"
#include "nc/model/PredictiveModel.h"
#include "nc/model/ProjectionModel.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"
#include "nc/workset/WSSpec.h"

using NCMissing::kMis;
using NCMissing::kMisDouble;
using NCMissing::kMisInt;

namespace
{
constexpr unsigned int kYKindsMask = 0x1E;
constexpr unsigned int kMOCA = 32;

// The identifier of a model's data container (a compound dataset, or the
// full container over one); nil for any other container or none.
boost::uuids::uuid ContainerID(const NCDataContainerBase* pContainer)
{
    if (const auto* pCompound = dynamic_cast<const CompoundDataset*>(pContainer))
        return pCompound->GetID();
    if (const auto* pFull = dynamic_cast<const FullCompoundDataset*>(pContainer))
        return pFull->GetID();
    return boost::uuids::uuid{};
}
} // namespace

float ModelInfo::PooledStdDev(const NCDataMatrix<float>& m)
{
    long double ss = 0.0L;
    for (int c = 1; c <= m.SizeColumns(); ++c) {
        const long double mean = m.GetColumnMean(c);
        if (mean == kMisDouble)
            continue;
        ss += m.GetColumnSS(c, mean);
    }
    const long long n = static_cast<long long>(m.SizeRows()) * m.SizeColumns() - m.GetNumMisVal();
    if (!(ss > 0.0L) || n <= 1)
        return kMis;
    return static_cast<float>(std::sqrt(ss / static_cast<long double>(n - 1)));
}

namespace
{
// The sum of squares of the present values; -99 when there are none.
float SumOfSquares(const NCDataVector<float>& v)
{
    const long double ss = v.GetSS();
    return v.Size() == 0 || ss == kMisDouble ? kMis : static_cast<float>(ss);
}
} // namespace

void ModelInfo::UpdateModelInfo(const std::shared_ptr<ModelBase>& pModel)
{
    if (!pModel)
        throw NCInternalError("ModelInfo::UpdateModelInfo");
    UserCommSwitcher<MuteUserComm> mute;
    const auto pProject = pModel->GetProject();
    // The identifier of the model's data container. The descriptor keeps its
    // own when the container cannot be had or has none, and when it is the
    // older files' identifier: the container made for it then carries a new
    // identifier of its own that names no stored table, so that the
    // descriptor would lose the model's data once the project forgets that
    // container.
    if (pProject && mDataContainerID != OlderFilesContainerID())
        if (const boost::uuids::uuid id = ContainerID(pModel->GetModelDataContainer().get()); !id.is_nil())
            mDataContainerID = id;
    // The component count the descriptor held before this update (for the
    // older OPLS kind the predictive and the orthogonal ones together).
    const int iStoredComponents = SizeComponents();
    mfOldOPLSSS = kMis;
    // The orthogonal counts and the shares of the OPLS kinds: a descriptor
    // read without the model (model lists, class-model fitting) tells them.
    const auto* pOld = dynamic_cast<const NCOPLSModel*>(pModel.get());
    if (pOld) {
        miNumXOrthogonal = pOld->SizeOrthogonalComponents();
        if (pOld->SizePredictiveComponents() == pOld->GetComponents() - pOld->SizeOrthogonalComponents())
            mfOldOPLSSS = SumOfSquares(pOld->GetSSYVPredictive());
        mSSXPredictive = pOld->GetSSXPredictive();
        mSSYPredictive = pOld->GetSSYPredictive();
    }
    if (const auto* pO2PLS = dynamic_cast<const NCO2PLSModel*>(pModel.get())) {
        miNumXOrthogonal = pO2PLS->GetXSideOrthogonalComponents();
        miNumYOrthogonal = pO2PLS->GetYSideOrthogonalComponents();
        mSSXPredictive = pO2PLS->GetSSXPredictiveOnly();
        mSSYPredictive = pO2PLS->GetSSYPredictiveOnly();
        mSSYPredictiveModel = pO2PLS->GetSSYPredModel();
        mSSYXSideOrthogonal = pO2PLS->GetSSYXSideOrthogonalOnly();
        mSSYYSideOrthogonal = pO2PLS->GetSSYYSideOrthogonalOnly();
        mSSXXSideOrthogonal = pO2PLS->GetSSXXSideOrthogonalOnly();
        miNumXOrthogonalSecondStage = pO2PLS->GetNumXResidualPCAComponents();
        miNumYOrthogonalSecondStage = pO2PLS->GetNumYResidualPCAComponents();
        mYPredEigenValues = pO2PLS->GetYPredEigenValues();
        // The per-component vectors of the orthogonal components.
        mO2PLSFloats1 = pO2PLS->GetXOrthogonalEigenValues();
        mO2PLSFloats2 = pO2PLS->GetYOrthogonalEigenValues();
        mO2PLSInts1 = pO2PLS->GetXOrthogonalSignificance();
        mO2PLSInts2 = pO2PLS->GetYOrthogonalSignificance();
    }

    const int A = pModel->GetComponents();
    // Datasets made from the model's scores no longer hold when the
    // component count changes; those made from raw data or summaries stay.
    if (iStoredComponents != A)
        for (int i = static_cast<int>(mBatchLevelInfos.size()); i >= 1; --i) {
            const auto& pRecord = mBatchLevelInfos[static_cast<size_t>(i - 1)];
            if (!pRecord || !pRecord->HasScores())
                continue;
            mBatchLevelInfos.erase(mBatchLevelInfos.begin() + (i - 1));
            if (i <= mBatchLevelDatasets.Size())
                mBatchLevelDatasets.RemoveValues(i, 1);
            if (i <= mBatchLevelNames.Size())
                mBatchLevelNames.RemoveStrings(i, 1);
        }

    miNumPredictiveComponents = A;
    mSSX.Resize(A + 1, kMis);
    mSSY.Resize(A + 1, kMis);
    mYResStdDev.Resize(A + 1, kMis);
    mQ2.Resize(A, kMis);
    mQ2Cum.Resize(A, kMis);
    mQ2Limit.Resize(A, kMis);
    mEigenValues.Resize(A, kMis);
    mIterations = NCIntegralVector<int, kMisInt>(A, kMisInt);
    mSignificance = NCIntegralVector<int, kMisInt>(A, kMisInt);
    const auto pWorkset = pProject ? pProject->GetWSSpec(miModelNumber) : nullptr;
    if (pWorkset)
        mClassNames = pWorkset->GetClasses();
    mbSecondResidualFlag = pModel->GetModelOptions().mbSecondResidualFlag;
    muFittedState = kFittedUnknown;

    if (meModelType != kMOCA) {
        const auto pProjection = std::dynamic_pointer_cast<const ProjectionModel>(pModel);
        const auto pPredictive = std::as_const(*pModel).GetPredictiveModel();
        const bool bFitted = pProject && IsModelFitted(*pProject);
        if (pProjection) {
            const NCDataVector<float>& ssx = pProjection->GetSSX();
            if (pPredictive)
                pPredictive->ForEachUnscaledYResiduals(bFitted ? 0 : 1, A, [&](int a, const NCDataMatrix<float>& E) {
                    if (const float f = PooledStdDev(E); f != kMis)
                        mYResStdDev(a + 1, f);
                });
            if (bFitted) {
                if (pPredictive)
                    mSSY(1, pPredictive->GetSSY(0));
                if (ssx.Size() >= 1)
                    mSSX(1, ssx[1]);
            }
            for (int k = 1; k <= A; ++k) {
                if (pPredictive)
                    mSSY(k + 1, pPredictive->GetSSY(k));
                if (k + 1 <= ssx.Size())
                    mSSX(k + 1, ssx[k + 1]);
                mQ2(k, pProjection->GetQ2(k));
                mQ2Cum(k, pProjection->GetQ2Cum(k));
                mQ2Limit(k, pProjection->GetQ2Lim(k));
                mEigenValues(k, pProjection->GetEigenValue(k));
                if (k <= pProjection->GetIterations().Size())
                    mIterations(k) = pProjection->GetIterations()[k];
                if (k <= pProjection->GetSignificanceVector().Size())
                    mSignificance(k) = pProjection->GetSignificanceVector()[k];
            }
        }
        // The model's own flag, from its workset as it is now (none: no
        // class-specific variables, so no hierarchical class model).
        mbHierarchicalClassModel = pWorkset && IsHierarchicalClass(miClassNumber, *pWorkset);
    } else {
        // A multiblock model keeps its unique (X side) and joint (Y side)
        // counts here: the largest over its blocks.
        mbHierarchicalClassModel = false;
        miNumXOrthogonal = 0;
        miNumYOrthogonal = 0;
        if (const auto* pMOCA = dynamic_cast<const MOCAModel*>(pModel.get())) {
            miNumXOrthogonal = pMOCA->SizeUniqueComponents();
            miNumYOrthogonal = pMOCA->SizeJointComponents();
        }
    }
    miCVRounds = pModel->GetCVRounds();
    // The older OPLS kind counts its orthogonal components apart.
    if (pOld)
        miNumPredictiveComponents -= miNumXOrthogonal;

    mbHasDefaultTimeVariable = false;
    if (pProject) {
        const unsigned int uTime = pProject->GetVariables().GetDefaultTimeID();
        if (const auto pContainer = pModel->GetModelDataContainer(); pContainer && uTime != UNIQUEID_UNKNOWN) {
            const auto ids = pContainer->GetVarIDs();
            for (int k = 1; k <= ids.Size() && !mbHasDefaultTimeVariable; ++k)
                mbHasDefaultTimeVariable = ids[k] == uTime;
        }
    }
    pModel->UpdateModelInfoEntries(*this);
}

float ModelInfo::GetYAverage(const std::shared_ptr<const ModelProject>& pProject) const
{
    const int A = miNumPredictiveComponents;
    if (miModelNumber > 0 && mYResStdDev.Size() != A + 1 && (meModelType & kYKindsMask) != 0 && pProject) {
        const auto pModel = pProject->GetModel(miModelNumber);
        const auto pPredictive = pModel ? pModel->GetPredictiveModel() : nullptr;
        if (pPredictive) {
            UserCommSwitcher<MuteUserComm> mute;
            NCDataVector<float> spread(A + 1, kMis);
            pPredictive->ForEachUnscaledYResiduals(
                0, A, [&](int a, const NCDataMatrix<float>& E) { spread(a + 1, PooledStdDev(E)); });
            mYResStdDev = spread;
            const NCDataMatrix<float> y = pPredictive->GetYVariables(true, true);
            mfYAverage = static_cast<float>(y.GetMean());
        }
    }
    return mfYAverage;
}

float ModelInfo::GetYResStdDev(int a, const std::shared_ptr<const ModelProject>& pProject) const
{
    GetYAverage(pProject);
    return a >= 0 && a < mYResStdDev.Size() ? mYResStdDev[a + 1] : kMis;
}
