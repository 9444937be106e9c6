// Fitting a chain of filters from its definitions.
#include <locale>

#include "nc/dataset/DataContainerBase.h"
#include "nc/spectral/AsLSModel.h"
#include "nc/spectral/ChainedSModel.h"
#include "nc/spectral/DerivateModel.h"
#include "nc/spectral/EWMATransform.h"
#include "nc/spectral/FilterDataSourceAdapter.h"
#include "nc/spectral/MSCModel.h"
#include "nc/spectral/MovingAverageModel.h"
#include "nc/spectral/PluginTransform.h"
#include "nc/spectral/RowCenterTransform.h"
#include "nc/spectral/SNVModel.h"
#include "nc/spectral/SavitzkyGolayTransform.h"
#include "nc/spectral/SpectralFilterLoader.h"
#include "nc/spectral/WCSModel.h"
#include "nc/spectral/WCTSModel.h"
#include "nc/spectral/WDSModel.h"
#include "nc/spectral/WaveletFilterCalc.h"
#include "nc/spectral/oscmodel.h"
#include "nc/util/NCError.h"
#include "utl/Precondition.h"
#include "utl/Exception.h"
#include "utl/UserComm.h"

namespace
{
// The container's identifiers of the selection's X variables, in selection order.
SpectralModel::IDVector SelectedIDs(const NCDataContainerBase& container, const PreprocessDataSelection& selection)
{
    const auto all = container.GetVarIDs();
    if (selection.mX.Size() == 0)
        return all;
    SpectralModel::IDVector ids(selection.mX.Size());
    for (int i = 1; i <= selection.mX.Size(); ++i) {
        const int iPos = selection.mX[i];
        if (iPos < 1 || iPos > all.Size())
            throw NCError(ExceptionMessage("The selected X-variable position {1} is outside 1 to {2}.") % iPos %
                          all.Size());
        ids(i) = all[iPos];
    }
    return ids;
}

std::shared_ptr<SpectralModel> MakeFilter(SpectralFilterDefines& definition, FilterDataSourceAdapter& adapter,
                                          int iRegistryIndex, const PreprocessDataSelection& selection,
                                          const SpectralFilterList& list, const SpectralProjectPtr& pProject,
                                          NCProgress* pProgress)
{
    using D = SpectralFilterDefines;
    const std::vector<int> datasets(list.mvecXDatasets.begin(), list.mvecXDatasets.end());
    switch (definition.meFilterType) {
    case D::SNV:
        return SNVModel::Create(pProject);
    case D::MSC: {
        NCDataMatrix<float> X, Y;
        adapter.TransformData(X, Y, iRegistryIndex, pProgress);
        try {
            return MSCModel::Create(pProject, nullptr, nullptr, X);
        } catch (const Exception& e) {
            if (adapter.GetChain().size() <= 1)
                throw;
            UserComm::GetUserComm()->InformUser(
                UserCommMessage(ExceptionMessage("{1}\n Skipping MSC") % e.Why(std::locale())),
                UserCommMessage(ExceptionMessage("Dialog caption", "Filter Error")), 0);
            return nullptr;
        }
    }
    case D::Derivative:
        return DerivateModel::Create(pProject, definition.mePolynomialOrder, definition.miSubModelPoints,
                                     definition.meDerivativeOrder, definition.mfDistanceBetweenPoints, false,
                                     selection.mX);
    case D::SavitzkyGolay:
        return SavitzkyGolayTransform::Create(pProject, definition.mePolynomialOrder, definition.miSubModelPoints,
                                              false, selection.mX);
    case D::RowCenter:
        return RowCenterTransform::Create(pProject);
    case D::EWMA:
        return EWMATransform::Create(pProject, definition);
    case D::MovingAverage:
        return MovingAverageModel::Create(pProject, definition.mbIsMovingMedian, definition.miWindowSize);
    case D::OffsetCorrection:
    case D::LinearCorrection: {
        auto pFilter = BaselineCorrectionModel::Create(pProject,
                                                       definition.meFilterType == D::LinearCorrection
                                                           ? BaselineCorrectionModel::LinearCorrection
                                                           : definition.meBaselineCorrectionType,
                                                       datasets, definition.mSpectralID1, definition.mSpectralID2);
        pFilter->SetSpectralID(definition.mSpectralID);
        return pFilter;
    }
    case D::PeakHeightNormalization:
    case D::PeakAreaNormalization: {
        auto pFilter = PeakNormalizationModel::Create(pProject,
                                                      definition.meFilterType == D::PeakHeightNormalization
                                                          ? PeakNormalizationModel::PeakHeight
                                                          : definition.meNormalizationType,
                                                      datasets, definition.mSpectralID1, definition.mSpectralID2);
        pFilter->SetAsLSBaseline(definition.mbAsLSBaseline, definition.mulLambdaAsLS, definition.mfP);
        pFilter->SetSpectralID(definition.mSpectralID);
        return pFilter;
    }
    case D::AsLSSmoothing:
        return AsLSModel::Create(pProject, AsLSModel::AsLSSmoothing, definition.mulLambdaAsLS, definition.mfP);
    case D::AsLSCorrection:
        return AsLSModel::Create(pProject, AsLSModel::AsLSCorrection, definition.mulLambdaAsLS, definition.mfP);
    case D::OSC:
        return definition.CreateChainedOSModel(pProject, adapter, *adapter.GetContainer());
    case D::WCS:
    case D::WDS: {
        const auto pCalc = definition.mpWaveletCalc;
        if (!pCalc)
            throw Exception(ExceptionMessage("WCS filter is not set up correctly."));
        pCalc->CalcBaseCompress();
        const auto* pIndex = pCalc->GetSelectedWCIndex();
        const double dRetained = pCalc->GetRetainedVariance();
        const auto pDetails = pCalc->GetSelectedDetails();
        const BoolVector* pBasis = pCalc->GetBestBasis();
        if (!pIndex)
            throw Exception(ExceptionMessage("WCS filter is not set up correctly."));
        if (definition.meFilterType == D::WDS)
            return WDSModel::Create(pProject, pIndex, pBasis, &definition.mWaveletOptions,
                                    static_cast<float>(dRetained), pDetails.get(), datasets);
        const auto pSelection = definition.CreateDataSelected(adapter);
        const bool bAlone = adapter.GetChain().size() == 1;
        return WCSModel::Create(pProject, pSelection->mX.Size(), pIndex, pBasis, &definition.mWaveletOptions,
                                bAlone ? &pSelection->mXTransform : nullptr, pDetails.get(), dRetained);
    }
    case D::Plugin:
        return definition.CreatePluginTransform(pProject, adapter, *adapter.GetContainer(), pProgress);
    case D::WCTS:
    case D::WDTS:
        break;
    }
    DV_PRECONDITION(!"time-series wavelet filters are made alone");
    return nullptr;
}

// The lone time-series wavelet filter of a definition, fitted with its
// calculator on the whole selection.
std::shared_ptr<SpectralModel> MakeTimeSeriesFilter(SpectralFilterDefines& definition, FilterDataSourceAdapter& adapter,
                                                    const SpectralFilterList& list, const SpectralProjectPtr& pProject)
{
    using D = SpectralFilterDefines;
    const auto pCalc = definition.mpWaveletCalc;
    if (!pCalc)
        throw Exception(ExceptionMessage("Filter not set up correctly."));
    pCalc->CalcBaseCompress();
    const auto* pIndex = pCalc->GetSelectedWCIndex();
    const BoolVector* pBasis = pCalc->GetBestBasis();
    const double dRetained = pCalc->GetRetainedVariance();
    const auto pDetails = pCalc->GetSelectedDetails();
    if (!pIndex)
        throw Exception(ExceptionMessage("Filter not set up correctly."));
    const PreprocessDataSelection& whole = *adapter.GetDataSelected(-1);
    const int iTarget = definition.mWaveletOptions.GetTargetVariable();
    const bool bCompression = definition.meFilterType == D::WCTS;
    // The target names a Y variable of the compression and an X variable of
    // the denoising; either must be in the selection.
    const NCIntVector& targets = bCompression ? whole.mY : whole.mX;
    if (iTarget < 1 || iTarget > whole.mX.Size() || iTarget > targets.Size())
        throw Exception(ExceptionMessage("Exception", "Target variable is not set."));
    const auto pContainer = adapter.GetContainer();
    const VariableInfo* pTarget = pContainer->GetVariableInfo(targets[iTarget]);
    if (!pTarget)
        throw NCError(ExceptionMessage("The selected variable position {1} is outside the data.") % targets[iTarget]);
    const std::vector<int> datasets(list.mvecXDatasets.begin(), list.mvecXDatasets.end());
    if (!bCompression)
        return WDTSModel::Create(pProject, pIndex, pBasis, &definition.mWaveletOptions, static_cast<float>(dRetained),
                                 pDetails.get(), definition.miDecimationNumber, pTarget, datasets);
    const NCDataVector<float>* pMeans = pCalc->GetVarMean_WCTS();
    if (!pMeans)
        throw Exception(ExceptionMessage("Filter not set up correctly."));
    return WCTSModel::Create(pProject, *pMeans, definition.mWaveletOptions, pDetails.get(),
                             static_cast<float>(dRetained), pIndex->Size(), pTarget, datasets);
}
} // namespace

std::shared_ptr<SpectralModel>
ChainedSModel::SetupChainedFilter(const std::shared_ptr<SpectralFilterList>& pList,
                                  const std::shared_ptr<const NCFullDataContainerBase>& pData, int iChain,
                                  const std::string& strName, const SpectralProjectPtr& pProject, NCProgress* pProgress)
{
    FilterDataSourceAdapter adapter(pData, pList, iChain, strName, pProject);
    const auto pContainer = adapter.GetContainer();
    Members members;
    for (auto& definition : pList->mlstFilters[static_cast<std::size_t>(iChain)]) {
        if (definition.meFilterType < 0 || definition.meFilterType > SpectralFilterDefines::Plugin)
            throw Exception(ExceptionMessage("Exception", "Unknown filter."));
        // A plug-in is found by its own name: under the empty name it would
        // read the whole selection, not its own.
        const int iRegistryIndex = FilterDataSourceAdapter::RegistryIndexOf(definition);
        if (definition.meFilterType == SpectralFilterDefines::WCTS ||
            definition.meFilterType == SpectralFilterDefines::WDTS)
            return MakeTimeSeriesFilter(definition, adapter, *pList, pProject);
        const PreprocessDataSelection selection = *adapter.GetDataSelected(iRegistryIndex);
        auto pFilter = MakeFilter(definition, adapter, iRegistryIndex, selection, *pList, pProject, pProgress);
        if (!pFilter)
            continue;
        pFilter->SetOriginalIDs(SelectedIDs(*pContainer, selection));
        members.push_back(std::move(pFilter));
    }
    const std::vector<int> datasets(pList->mvecXDatasets.begin(), pList->mvecXDatasets.end());
    auto pChain = Create(pProject, members, datasets);
    pChain->SetOriginalIDs(SelectedIDs(*pContainer, *adapter.GetInternalDataSelectedLocalIndex(0)));
    return pChain;
}
