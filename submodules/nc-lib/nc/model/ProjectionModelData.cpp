// X data access and back-transformation of a projection model: residuals and
// X variables in the requested units, loadings, scaling weights and offsets,
// averages, X from scores and correlation loadings.
#include <algorithm>
#include <cmath>

#include "dvstream/StreamSource.h"
#include "nc/model/ModelProject.h"
#include "nc/model/ProjectionModel.h"
#include "nc/util/NCError.h"
#include "nc/util/NotSupportedYet.h"
#include "nc/workset/ColumnTerm.h"
#include "nc/workset/PSPipe.h"
#include "utl/Precondition.h"

namespace
{
constexpr float kMis = -99.0f;
constexpr int kXBlock = 0;
} // namespace

bool ProjectionModel::ReconstructWavelets(TriState::State eReconstruct) const
{
    if (mWaveletFilterIDs.empty())
        return false;
    return TriState::Resolve(eReconstruct, mModelOptions.mbReconstructWavelets);
}

NCDataMatrix<float> ProjectionModel::ReconstructMatrix(NCDataMatrix<float> M, int, bool, bool) const
{
    if (!ReconstructWavelets(TriState::Yes))
        return M;
    // Results of wavelet-compressed data map back to spectra through the
    // spectral filters, which this library does not provide yet.
    ThrowNotSupportedYet("Wavelet reconstruction of model results");
}

bool ProjectionModel::NormaliseResiduals(TriState::State e) const
{
    return TriState::Resolve(e, !mModelOptions.mbRawResiduals);
}

NCDataMatrix<float> ProjectionModel::GetXResiduals(int a, bool bUnscaled, bool bBackTransformed,
                                                   TriState::State eNormalise, TriState::State eReconstruct) const
{
    NCDataMatrix<float> E = GetRawXResiduals(a);
    if (bUnscaled || bBackTransformed)
        BackPipeResiduals(E, GetProject(), kXBlock, miModelNumber, mpXTerms.get(), bUnscaled, bBackTransformed);
    if (NormaliseResiduals(eNormalise))
        StandardiseDegenerateAsMissing(E, GetDFDueToComp(a) + (mbCentered ? 1 : 0));
    if (ReconstructWavelets(eReconstruct))
        E = ReconstructMatrix(E, 1, false, false);
    return E;
}

NCDataMatrix<float> ProjectionModel::GetXVariables(bool bUnscaled, bool bBackTransformed, TriState::State eScale,
                                                   TriState::State eReconstruct) const
{
    std::lock_guard<std::mutex> lock(mMutex);
    const MatrixID id(miModelNumber, 0, MatrixID::XVariables);
    const XVarCacheArgs args{bUnscaled, bBackTransformed, eScale, eReconstruct};
    if (mbXVarCacheArgsSet && args == mXVarCacheArgs)
        if (const auto p = mMatrixCache.GetCachedMatrix(id))
            return *p;
    mXVarCacheArgs = args;
    mbXVarCacheArgsSet = true;
    NCDataMatrix<float> X = GetRawXResiduals(0);
    BackPipeVariables(X, GetProject(), kXBlock, miModelNumber, mpXTerms.get(), bUnscaled, bBackTransformed);
    if (NormaliseResiduals(eScale))
        StandardiseDegenerateAsMissing(X, 1);
    if (ReconstructWavelets(eReconstruct))
        X = ReconstructMatrix(X, 1, false, false);
    mMatrixCache.CacheMatrix(id, X);
    return X;
}

NCDataMatrix<float> ProjectionModel::GetP(TriState::State eReconstruct) const
{
    NCDataMatrix<float> P = miNumComponents > 0 ? mP.GetRowSubMatrix(1, miNumComponents)
                                                 : NCDataMatrix<float>(0, mP.SizeColumns());
    if (ReconstructWavelets(eReconstruct))
        P = ReconstructMatrix(P, 0, false, false);
    return P;
}

NCDataVector<float> ProjectionModel::ScalingVector(int iKind, bool bOffsets, TriState::State eReconstruct) const
{
    const MatrixID id(0, 0, iKind);
    NCDataVector<float> v;
    if (const auto p = mMatrixCache.GetCachedMatrix(id)) {
        v = (*p)[1];
    } else {
        const auto pPipe = GetPSPipe();
        if (!pPipe)
            throw NCError(ExceptionMessage("Could not read data from model {1}.\nThe project file might be corrupt.") %
                          miModelNumber);
        v = bOffsets ? pPipe->GetTermOffsets(mpXTerms.get(), kXBlock) : pPipe->GetTermWeights(mpXTerms.get(), kXBlock);
        NCDataMatrix<float> M(1, v.Size());
        M.SetRow(1, v);
        mMatrixCache.CacheMatrix(id, M);
    }
    if (ReconstructWavelets(eReconstruct)) {
        NCDataMatrix<float> M(1, v.Size());
        M.SetRow(1, v);
        v = ReconstructMatrix(M, 1, false, false)[1];
    }
    return v;
}

NCDataVector<float> ProjectionModel::GetXScalingWeights(TriState::State eReconstruct) const
{
    return ScalingVector(MatrixID::XScalingWeights, false, eReconstruct);
}

NCDataVector<float> ProjectionModel::GetXOffsets(TriState::State eReconstruct) const
{
    return ScalingVector(MatrixID::XOffsets, true, eReconstruct);
}

NCDataVector<float> ProjectionModel::GetXVarAverage() const
{
    try {
        const NCDataMatrix<float> X = GetXResiduals(0, false, false, TriState::No, TriState::No);
        NCDataVector<float> avg(X.SizeColumns(), kMis);
        for (int j = 1; j <= X.SizeColumns(); ++j)
            avg(j, static_cast<float>(X.GetColumnMean(j)));
        return avg;
    } catch (const NCError&) {
        // The model's data are gone: the averages kept with the model.
    }
    const auto pProject = GetProject();
    DvStreamSource* pSource = pProject->GetDataSource();
    const std::string name =
        pProject->GetStreamName(ModelProject::ModelXAveragesStream, static_cast<unsigned int>(miModelNumber));
    std::unique_ptr<std::istream> pIn = pSource && pSource->StreamExists(name) ? pSource->GetIStream(name) : nullptr;
    NCDataVector<float> avg;
    if (pIn) {
        *pIn >> static_cast<UStreamBase&>(avg);
        if (!pIn->fail())
            return avg;
    }
    throw NCError(ExceptionMessage("Could not load model variable averages."));
}

NCDataMatrix<float> ProjectionModel::GetXVarFrom_T(const NCDataMatrix<float>& T, const NCIntegralVector<int, -99>& comps,
                                                   bool bUnscaled, bool bBackTransformed) const
{
    const NCDataMatrix<float> P = GetP(TriState::No);
    NCDataMatrix<float> X(T.SizeRows(), P.SizeColumns(), 0.0f);
    DV_PRECONDITION(comps.Size() >= T.SizeColumns());
    for (int l = 1; l <= T.SizeColumns(); ++l) {
        const int a = comps[l];
        DV_PRECONDITION(a >= 1 && a <= P.SizeRows());
        X.AddVprimV(T.GetColumn(l), P[a], 1.0f);
    }
    BackPipeVariables(X, GetProject(), kXBlock, miModelNumber, mpXTerms.get(), bUnscaled, bBackTransformed);
    return X;
}

NCDataMatrix<float> ProjectionModel::GetPCorr() const
{
    const MatrixID id(miModelNumber, 0, MatrixID::PCorr);
    if (const auto p = mMatrixCache.GetCachedMatrix(id))
        return *p;
    const NCDataMatrix<float> X = GetXResiduals(0, false, false, TriState::No, TriState::No);
    const NCDataMatrix<float> T = GetT();
    NCDataMatrix<float> R(T.SizeRows(), X.SizeColumns(), kMis);
    for (int a = 1; a <= T.SizeRows(); ++a) {
        NCDataVector<float> row(X.SizeColumns(), kMis);
        X.GetColumnCorrelationImpl(T[a], row, true);
        R.SetRow(a, row);
    }
    mMatrixCache.CacheMatrix(id, R);
    return R;
}

NCDataMatrix<float> ProjectionModel::GetScoresCorr(const std::list<int>* pComps, const NCDataMatrix<float>& T,
                                                   const NCDataMatrix<float>& PCorr)
{
    std::list<int> all;
    if (!pComps) {
        for (int a = 1; a <= T.SizeRows(); ++a)
            all.push_back(a);
        pComps = &all;
    }
    double b = 0, d = 0;
    for (int k = 1; k <= T.SizeColumns(); ++k) {
        double s = 0;
        for (int a : *pComps)
            if (T[a][k] != kMis)
                s += static_cast<double>(T[a][k]) * T[a][k];
        b = std::max(b, s);
    }
    for (int k = 1; k <= PCorr.SizeColumns(); ++k) {
        double s = 0;
        for (int a : *pComps)
            if (PCorr[a][k] != kMis)
                s += static_cast<double>(PCorr[a][k]) * PCorr[a][k];
        d = std::max(d, s);
    }
    const double factor = b > 0 ? std::sqrt(d / b) : 0.0;
    NCDataMatrix<float> R(static_cast<int>(pComps->size()), T.SizeColumns(), kMis);
    int r = 1;
    for (int a : *pComps) {
        for (int k = 1; k <= T.SizeColumns(); ++k)
            if (T[a][k] != kMis)
                R(r, k, static_cast<float>(T[a][k] * factor));
        ++r;
    }
    return R;
}

NCDataMatrix<float> ProjectionModel::GetTCorr(const std::list<int>* pComps, const std::vector<bool>* pIncluded) const
{
    if (pIncluded && std::find(pIncluded->begin(), pIncluded->end(), false) != pIncluded->end())
        throw NCInternalError("ProjectionModel::GetTCorr");
    return GetScoresCorr(pComps, GetT(), GetPCorr());
}

DatasetComponents* ProjectionModel::SetHierarchicalBaseModel(std::shared_ptr<CompoundDataset>, int iParts)
{
    if ((iParts & 0xFF) == 0) {
        mHierarchicalParts = 0;
        return nullptr;
    }
    // The dataset of a hierarchical base model is made from compound
    // datasets, which this library does not provide yet.
    ThrowNotSupportedYet("Hierarchical base model datasets");
}
