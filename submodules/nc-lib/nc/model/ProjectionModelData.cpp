// X data access and back-transformation of a projection model: residuals and
// X variables in the requested units, loadings, scaling weights and offsets,
// averages, X from scores and correlation loadings.
#include <algorithm>
#include <cmath>
#include <vector>

#include "dvstream/StreamSource.h"
#include "nc/dataset/AliasAccess.h"
#include "nc/dataset/CompoundDataset.h"
#include "nc/dataset/DatasetComponents.h"
#include "nc/dataset/DatasetText.h"
#include "nc/dataset/VariableInfo.h"
#include "nc/dataset/Variables.h"
#include "nc/model/Contributions.h"
#include "nc/model/ModelInfo.h"
#include "nc/model/PredictiveModel.h"
#include "nc/model/ModelProject.h"
#include "nc/model/ProjectionModel.h"
#include "nc/model/WaveletReconstructor.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"
#include "nc/workset/ColumnTerm.h"
#include "nc/workset/PSPipe.h"
#include "utl/Precondition.h"

namespace
{
using NCMissing::kMis;
using NCMissing::kMisInt;
// Block index handed to each back-transformation and term-weight call here, so that they all
// address the same block of the pipe.
constexpr int kXBlock = 0;
} // namespace

// The filter list is tested first, so a model without wavelet filters answers false even when the
// caller asks for Yes. With filters, the request and the model option settle it together.
bool ProjectionModel::ReconstructWavelets(TriState::State eReconstruct) const
{
    if (mWaveletFilterIDs.empty())
        return false;
    return TriState::Resolve(eReconstruct, mModelOptions.mbReconstructWavelets);
}

// Without filters M comes back as it was passed. iKind is cast to RecVecType with no range check;
// callers in this class pass 1 for residuals, X variables, weights and offsets, and 0 for
// loadings.
NCDataMatrix<float> ProjectionModel::ReconstructMatrix(NCDataMatrix<float> M, int iKind, bool bByColumns,
                                                       bool bKeepFirst) const
{
    // Asking with Yes reduces this to a test for filters, because the callers in this class have
    // already weighed the model option.
    if (!ReconstructWavelets(TriState::Yes))
        return M;
    const std::shared_ptr<ModelProject> pProject = GetProject();
    DV_PRECONDITION(pProject != nullptr);
    // The filters are collected in the order of mWaveletFilterIDs, and that order is what the
    // reconstructor receives.
    std::vector<std::shared_ptr<const SpectralModel>> filters;
    for (const std::uint32_t uID : mWaveletFilterIDs)
        filters.push_back(pProject->GetSpectralFilter(uID, true));
    // weak_from_this().lock() gives a null pointer when no shared_ptr owns this model, where
    // shared_from_this() would throw.
    return WaveletReconstructor::ReconstructMatrix(M, static_cast<WaveletReconstructor::RecVecType>(iKind), bByColumns,
                                                   bKeepFirst, filters, mpXTerms.get(), weak_from_this().lock(),
                                                   pProject->GetPSPipe(miModelNumber));
}

// The option is stored in the negative sense, hence the negation: a model set to raw residuals has
// normalisation off by default.
bool ProjectionModel::NormaliseResiduals(TriState::State e) const
{
    return TriState::Resolve(e, !mModelOptions.mbRawResiduals);
}

// The order of steps matters: units are restored first, normalisation then works on the values in
// the requested units, and wavelet reconstruction comes last. GetXVariables follows the same
// order, so a change here usually belongs there too.
NCDataMatrix<float> ProjectionModel::GetXResiduals(int a, bool bUnscaled, bool bBackTransformed,
                                                   TriState::State eNormalise, TriState::State eReconstruct) const
{
    NCDataMatrix<float> E = GetRawXResiduals(a);
    // With both flags off the pipe is not touched and E stays in the preprocessed units of the
    // model. Statistics such as GetPCorr rely on this.
    if (bUnscaled || bBackTransformed)
        BackPipeResiduals(E, GetProject(), kXBlock, miModelNumber, mpXTerms.get(), bUnscaled, bBackTransformed);
    // Centring costs one degree of freedom on top of those used by the components. If the
    // components account for 2, a centred model passes 3 and an uncentred one passes 2.
    if (NormaliseResiduals(eNormalise))
        StandardiseDegenerateAsMissing(E, GetDFDueToComp(a) + (mbCentered ? 1 : 0));
    if (ReconstructWavelets(eReconstruct))
        E = ReconstructMatrix(E, 1, false, false);
    return E;
}

// The cache key names only the model and the kind of matrix, not the flags. The arguments of the
// last call are therefore kept beside it, and a call with other flags recomputes X and takes over
// the single entry.
NCDataMatrix<float> ProjectionModel::GetXVariables(bool bUnscaled, bool bBackTransformed, TriState::State eScale,
                                                   TriState::State eReconstruct) const
{
    // Held to the end so that the remembered arguments and the cached matrix change together.
    // std::mutex is not recursive, so nothing called below may lock mMutex again.
    std::lock_guard<std::mutex> lock(mMutex);
    const MatrixID id(miModelNumber, 0, MatrixID::XVariables);
    // The tri-state requests are resolved before they are compared. A default request and an
    // explicit one that lead to the same result can thus share the cached matrix.
    const XVarCacheArgs args{bUnscaled, bBackTransformed, NormaliseResiduals(eScale),
                             ReconstructWavelets(eReconstruct)};
    // The flag covers the first call, when no arguments have been recorded yet. Matching arguments
    // are not enough either: if the cache no longer holds the matrix, control falls through and X
    // is computed again.
    if (mbXVarCacheArgsSet && args == mXVarCacheArgs)
        if (const auto p = mMatrixCache.GetCachedMatrix(id))
            return *p;
    mXVarCacheArgs = args;
    mbXVarCacheArgsSet = true;
    // Residuals after zero components are X itself, since nothing has been subtracted yet.
    NCDataMatrix<float> X = GetRawXResiduals(0);
    BackPipeVariables(X, GetProject(), kXBlock, miModelNumber, mpXTerms.get(), bUnscaled, bBackTransformed);
    // No component has been removed, so a fixed 1 is passed here, whereas GetXResiduals counts
    // components and centring.
    if (args.bScale)
        StandardiseDegenerateAsMissing(X, 1);
    if (args.bReconstruct)
        X = ReconstructMatrix(X, 1, false, false);
    mMatrixCache.CacheMatrix(id, X);
    return X;
}

// Copies only the rows of the components in use, one row per component. With no components the
// result has zero rows but keeps the column count, which GetXVarFrom_T uses to size its own
// result.
NCDataMatrix<float> ProjectionModel::GetP(TriState::State eReconstruct) const
{
    NCDataMatrix<float> P =
        miNumComponents > 0 ? mP.GetRowSubMatrix(1, miNumComponents) : NCDataMatrix<float>(0, mP.SizeColumns());
    if (ReconstructWavelets(eReconstruct))
        P = ReconstructMatrix(P, 0, false, false);
    return P;
}

// Weights and offsets share this path. iKind selects the cache entry and bOffsets what is read
// from the pipe, so the two must agree as in the callers below; a mixed pair would store offsets
// where weights are looked up, or the reverse.
NCDataVector<float> ProjectionModel::ScalingVector(int iKind, bool bOffsets, TriState::State eReconstruct) const
{
    const MatrixID id(0, 0, iKind);
    NCDataVector<float> v;
    // The cache stores matrices, so the vector is kept as a matrix with one row and read back as
    // row 1.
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
    // Reconstruction runs after caching and on a separate matrix. The cached vector therefore
    // stays unreconstructed and serves both kinds of request.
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

// Tries three sources in turn: the cache, the column means of the preprocessed X, and the averages
// stored in the project stream. An error is thrown only when the last one fails as well.
NCDataVector<float> ProjectionModel::GetXVarAverage() const
{
    // Kept with the preprocessed X it is read from (the same cache), so that
    // a caller asking again does not sum the whole matrix again.
    const MatrixID id(miModelNumber, 0, MatrixID::XVarAverage);
    if (const auto pCached = mMatrixCache.GetCachedMatrix(id))
        return (*pCached)[1];
    // Only an NCError leads to the stored averages; any other exception goes on to the caller.
    try {
        // Both tri-states are an explicit No, so the averages do not depend on the model's
        // normalisation or wavelet options.
        const NCDataMatrix<float> X = GetXResiduals(0, false, false, TriState::No, TriState::No);
        // The column means in one pass over the rows, as GetColumnMean gives them.
        const std::vector<long double> means = Contributions::Detail::ColumnMeans(X);
        NCDataVector<float> avg(X.SizeColumns(), kMis);
        // Matrix columns count from 1 and means is read with the same index, so its element 0 is
        // not used.
        for (int j = 1; j <= X.SizeColumns(); ++j)
            avg(j, static_cast<float>(means[static_cast<std::size_t>(j)]));
        NCDataMatrix<float> row(1, avg.Size());
        row.SetRow(1, avg);
        mMatrixCache.CacheMatrix(id, row);
        return avg;
    } catch (const NCError&) {
        // The model's data are gone: the averages kept with the model.
    }
    const auto pProject = GetProject();
    DvStreamSource* pSource = pProject->GetDataSource();
    const std::string name =
        pProject->GetStreamName(ModelProject::ModelXAveragesStream, static_cast<unsigned int>(miModelNumber));
    // A null data source or an absent stream leaves pIn null, which leads to the error at the end.
    std::unique_ptr<std::istream> pIn = pSource && pSource->StreamExists(name) ? pSource->GetIStream(name) : nullptr;
    NCDataVector<float> avg;
    if (pIn) {
        *pIn >> static_cast<UStreamBase&>(avg);
        // The vector is returned only after a complete read. It is not cached, so the next call
        // tries the model's data again before coming back to the stream.
        if (!pIn->fail())
            return avg;
    }
    throw NCError(ExceptionMessage("Could not load model variable averages."));
}

// Builds X as the sum of score column times loading row, then back-transforms the sum. Here T has
// observations in rows and components in columns, the transpose of what GetT returns. comps names
// the component of each column: with comps = {1, 3}, X is t1*p1' + t2*p3', where t2 is the second
// column of T.
NCDataMatrix<float> ProjectionModel::GetXVarFrom_T(const NCDataMatrix<float>& T,
                                                   const NCIntegralVector<int, kMisInt>& comps, bool bUnscaled,
                                                   bool bBackTransformed) const
{
    const NCDataMatrix<float> P = GetP(TriState::No);
    // Starts from zero and not from the missing value, because each component is added on top.
    NCDataMatrix<float> X(T.SizeRows(), P.SizeColumns(), 0.0f);
    // comps may be longer than T is wide; the surplus entries are ignored.
    DV_PRECONDITION(comps.Size() >= T.SizeColumns());
    for (int l = 1; l <= T.SizeColumns(); ++l) {
        const int a = comps[l];
        DV_PRECONDITION(a >= 1 && a <= P.SizeRows());
        X.AddVprimV(T.GetColumn(l), P[a], 1.0f);
    }
    BackPipeVariables(X, GetProject(), kXBlock, miModelNumber, mpXTerms.get(), bUnscaled, bBackTransformed);
    return X;
}

// Row a holds the correlation of the scores of component a with each column of X. The result is
// cached because it needs the whole preprocessed X.
NCDataMatrix<float> ProjectionModel::GetPCorr() const
{
    const MatrixID id(miModelNumber, 0, MatrixID::PCorr);
    if (const auto p = mMatrixCache.GetCachedMatrix(id))
        return *p;
    // Explicit No for both options keeps the cached correlations independent of the model
    // settings.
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

// Scales the scores by one common factor so that the longest score vector becomes as long as the
// longest correlation loading vector. With b = 16 and d = 0.64 the factor is sqrt(0.04) = 0.2, and
// a score of 4 becomes 0.8. Relative positions of the observations are kept.
NCDataMatrix<float> ProjectionModel::GetScoresCorr(const std::list<int>* pComps, const NCDataMatrix<float>& T,
                                                   const NCDataMatrix<float>& PCorr)
{
    std::list<int> all;
    if (!pComps) {
        for (int a = 1; a <= T.SizeRows(); ++a)
            all.push_back(a);
        pComps = &all;
    }
    // The largest squared norms of an observation's scores (b) and of a
    // variable's correlation loadings (d), summed in single precision; the
    // factor is sqrt(d / b) (the quotient in single, the root in double,
    // rounded to single) and the scores are multiplied by it in single.
    float b = 0, d = 0;
    for (int k = 1; k <= T.SizeColumns(); ++k) {
        float s = 0;
        // Missing scores must be skipped: the marker is -99, and its square would add 9801 to the
        // sum.
        for (int a : *pComps)
            if (T[a][k] != kMis)
                s += T[a][k] * T[a][k];
        b = std::max(b, s);
    }
    for (int k = 1; k <= PCorr.SizeColumns(); ++k) {
        float s = 0;
        for (int a : *pComps)
            if (PCorr[a][k] != kMis)
                s += PCorr[a][k] * PCorr[a][k];
        d = std::max(d, s);
    }
    // If the selected scores are all zero or missing, b is 0; the factor is then set to 0 and the
    // division is avoided.
    const float factor = b > 0 ? static_cast<float>(std::sqrt(static_cast<double>(d / b))) : 0.0f;
    NCDataMatrix<float> R(static_cast<int>(pComps->size()), T.SizeColumns(), kMis);
    // Result rows follow the order of the list, not the component numbers: for the list {3, 1},
    // row 1 holds component 3.
    int r = 1;
    for (int a : *pComps) {
        for (int k = 1; k <= T.SizeColumns(); ++k)
            if (T[a][k] != kMis)
                R(r, k, T[a][k] * factor);
        ++r;
    }
    return R;
}

NCDataMatrix<float> ProjectionModel::GetTCorr(const std::list<int>* pComps, const std::vector<bool>* pIncluded) const
{
    // Excluding observations is not supported. A null vector or one that is all true is accepted,
    // and a single false raises an internal error.
    if (pIncluded && std::find(pIncluded->begin(), pIncluded->end(), false) != pIncluded->end())
        throw NCInternalError("ProjectionModel::GetTCorr");
    return GetScoresCorr(pComps, GetT(), GetPCorr());
}

// Packs scores and residuals of this model as the parts of a new dataset. Bit 1 of iParts selects
// the scores, bit 2 the X residuals, and the whole mask also goes to the predictive model. The
// caller receives a raw pointer and must take ownership of it.
DatasetComponents* ProjectionModel::SetHierarchicalBaseModel(std::shared_ptr<CompoundDataset> pSource, int iParts)
{
    const auto pProject = GetProject();
    DV_PRECONDITION(pProject != nullptr);
    const auto pInfo = std::as_const(*pProject).GetModelInfo(miModelNumber);
    // Only the low byte counts, so 0x100 also means no parts. This comes before the check of
    // pSource, so the setting can be cleared with a null dataset.
    if ((iParts & 0xFF) == 0) {
        mHierarchicalParts = 0;
        return nullptr;
    }
    if (!pSource || !pInfo)
        throw NCInternalError("ProjectionModel::SetHierarchicalBaseModel");
    mHierarchicalParts = static_cast<std::uint8_t>(iParts & 0xFF);
    const NCObservations& observations = std::as_const(*pProject).GetObservations();
    const NCVariables& variables = std::as_const(*pProject).GetVariables();
    const std::vector<int>& usedObs = pSource->GetUsedObsAliases();
    const std::vector<int>& usedVars = pSource->GetUsedVarAliases();

    // Held in a unique_ptr until the end, so that an exception on the way frees the partly filled
    // bundle.
    auto pBundle = std::make_unique<DatasetComponents>();
    pBundle->mpObservationLabels = std::make_unique<DatasetComponents::LabelList>();
    const AliasAccess obsAliases(observations, usedObs);
    for (int a = 1; a <= obsAliases.SizeAliases(); ++a)
        pBundle->mpObservationLabels->push_back(obsAliases.GetRawAliasName(a));
    pBundle->mpVariableLabels = std::make_unique<DatasetComponents::LabelList>();
    const AliasAccess varAliases(variables, usedVars);
    for (int a = 1; a <= varAliases.SizeAliases(); ++a)
        pBundle->mpVariableLabels->push_back(varAliases.GetRawAliasName(a));
    pBundle->mstrName = DatasetText::Fill("$M%1%Hierarchical", {std::to_string(miModelNumber)});

    // Batch settings in the series numbering of the new dataset.
    const int iBatch = observations.GetBatchID(usedObs), iPhase = observations.GetPhaseID(usedObs);
    // Settings are created only if a batch or phase series was found. The one that is absent is
    // marked -1, while iteration and unit keep their defaults unless found.
    if (iBatch >= 1 || iPhase >= 1) {
        auto& settings = *(pBundle->mpBatchImportSettings = std::make_unique<BatchImportSettings>());
        settings.miBatchSeries = iBatch >= 1 ? iBatch : -1;
        settings.miPhaseSeries = iPhase >= 1 ? iPhase : -1;
        if (const int iIteration = observations.GetPhaseIterationID(usedObs); iIteration >= 1)
            settings.miPhaseIterationSeries = iIteration;
        if (const int iUnit = observations.GetUnitID(usedObs); iUnit >= 1)
            settings.miUnitSeries = iUnit;
    }

    const int N = SizeObservations(), A = GetComponents();
    // Starts with N rows and no columns; addColumn widens it one variable at a time.
    pBundle->mpDataMatrix = std::make_unique<NCDataMatrix<float>>(N, 0, kMis);
    pBundle->mpObservationInfos = std::make_unique<DatasetComponents::ObservationInfoList>();
    const ObservationInfoVector& rows = GetObservationInfoVector();
    for (int i = 1; i <= N; ++i) {
        const ObservationInfo* pObsInfo = rows[i];
        if (!pObsInfo)
            throw NCInternalError("ProjectionModel::SetHierarchicalBaseModel", ExceptionMessage("pObsInfo != nullptr"));
        // A clone is edited, so removing IDs below leaves the model's own observation info as it
        // is.
        std::unique_ptr<ObservationInfo> pCopy(pObsInfo->Clone());
        // Keeps only the ID series that the new dataset uses. Counting down means that a removal
        // cannot renumber a series still to be visited: with three series and usedObs = {1, 3},
        // only series 2 is removed.
        for (int s = pCopy->SizeUserIDs(); s >= 1; --s)
            if (std::find(usedObs.begin(), usedObs.end(), s) == usedObs.end())
                pCopy->RemoveID(s);
        pBundle->mpObservationInfos->push_back(std::move(pCopy));
    }

    pBundle->mpVariableInfos = std::make_unique<DatasetComponents::VariableInfoList>();
    NCDataMatrix<float>& values = *pBundle->mpDataMatrix;
    // Adds the variable info and the matrix column together so that the two lists stay aligned,
    // and returns the one-based index of the new column for the caller to fill.
    auto addColumn = [&](const std::string& strItem, int iContext, VariableInfo::EVariableType eType) {
        const std::string name = ModelProject::GetHierarchicalFormattedVarName(*pInfo, false, strItem);
        pBundle->mpVariableInfos->push_back(std::make_unique<QuantitativeVariableInfo>(
            name, pProject->GenerateUniqueID(), "", miModelNumber, iContext, eType));
        values.InsertColumns(values.SizeColumns() + 1, 1);
        return values.SizeColumns();
    };
    if ((iParts & 1) && A > 0) {
        const NCDataMatrix<float> T = GetT();
        for (int a = 1; a <= A; ++a) {
            const int c =
                addColumn(DatasetText::Fill("t%1%", {std::to_string(a)}), a, VariableInfo::HIERARCHICAL_SCORE);
            for (int i = 1; i <= N; ++i)
                values(i, c, T[a][i]);
        }
    }
    if (iParts & 2) {
        // Residuals after the last component, in preprocessed units and not normalised whatever
        // the model options say.
        const NCDataMatrix<float> E = GetXResiduals(A, false, false, TriState::No, TriState::No);
        const ColumnTerms* pTerms = GetXTerms();
        // Terms and residual columns are paired by position alone, so their counts must agree
        // before names are attached to values.
        DV_PRECONDITION(pTerms && E.SizeColumns() == pTerms->Size() && E.SizeRows() == N);
        for (int k = 1; k <= pTerms->Size(); ++k) {
            const std::string item =
                DatasetText::Fill("XVarRes%1%(%2%)", {std::to_string(A), (*pTerms)[k].GetPrimaryName(&variables)});
            const int c = addColumn(item, A, VariableInfo::HIERARCHICAL_XRESIDUAL);
            for (int i = 1; i <= N; ++i)
                values(i, c, E[i][k]);
        }
    }
    // The predictive model works on the same bundle, so it must come after the X columns for them
    // to stay in front.
    if (const auto pPredictive = GetPredictiveModel())
        pPredictive->SetHierarchicalBaseModel(*pBundle, iParts);
    return pBundle.release();
}
