#include "nc/spectral/ChainedFilterSettings.h"

#include <algorithm>

#include "nc/dataset/DataContainerBase.h"
#include "nc/spectral/FilterDataSourceAdapter.h"
#include "nc/spectral/FilterKinds.h"
#include "nc/spectral/PluginTransform.h"
#include "nc/spectral/PreprocessDataSelection.h"
#include "nc/spectral/SpectralFilterLoader.h"
#include "nc/spectral/WCTSModel.h"
#include "nc/spectral/WDSModel.h"
#include "nc/spectral/WaveletFilterCalc.h"
#include "nc/spectral/oscmodel.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"
#include "utl/Exception.h"
#include "utl/Precondition.h"

using NCMissing::kMisDouble;

namespace
{
// The data a script plug-in is set up on: the selected X values as the
// filters before it leave them, with the selected variables' identifiers and
// the selected observations.
std::shared_ptr<NCDataCollection> SelectedData(PreprocessDataSourceAdapter& adapter,
                                               const NCDataContainerBase& container, int iIndex, NCProgress* pProgress)
{
    NCDataMatrix<float> X, Y;
    adapter.TransformData(X, Y, iIndex, pProgress);
    // The plug-in's own selection: after a derivative before it, fewer
    // variables than the whole selection holds.
    const PreprocessDataSelection& selection = *adapter.GetDataSelected(iIndex);
    auto ids = container.GetVarIDs();
    if (selection.mX.Size() < ids.Size()) {
        NCIntegralVector<unsigned int, 0u> kept(selection.mX.Size());
        for (int k = 1; k <= selection.mX.Size(); ++k) {
            const int iPos = selection.mX[k];
            if (iPos < 1 || iPos > ids.Size())
                throw NCError(ExceptionMessage("The selected X-variable position {1} is outside 1 to {2}.") % iPos %
                              ids.Size());
            kept(k) = ids[iPos];
        }
        ids = std::move(kept);
    }
    ObservationInfoVector rows = container.GetObservationInfoVector();
    if (selection.mObs.Size() < rows.Size())
        rows.Reduce(selection.mObs.begin(), selection.mObs.end());
    const auto pProject = container.GetProject();
    if (!pProject)
        throw Exception(ExceptionMessage("The data of the plugin filter belong to no project."));
    return std::make_shared<NCDataCollection>(X, rows, ids, *pProject, container.GetDataType(), -1,
                                              container.GetName());
}
} // namespace

SpectralFilterDefines::SpectralFilterDefines()
{
    Init();
}

SpectralFilterDefines::SpectralFilterDefines(EFilterType eType)
{
    Init();
    meFilterType = eType;
}

SpectralFilterDefines::~SpectralFilterDefines() = default;

void SpectralFilterDefines::Init()
{
    meFilterType = SNV;
    meDerivativeOrder = First;
    mePolynomialOrder = Derivate<float>::Quadratic;
    miSubModelPoints = 15;
    mfDistanceBetweenPoints = 1.0f;
    mfP = 0.01f;
    mulLambdaAsLS = 1000;
    mdLambda = kMisDouble;
    meEWMAType = ControlChartEnum::Filter;
    miDecimationNumber = 1;
}

void SpectralFilterDefines::SetDerivativeOrder(EDerivativeOrder eOrder)
{
    meDerivativeOrder = eOrder;
    if (eOrder == Third && mePolynomialOrder == Derivate<float>::Quadratic)
        mePolynomialOrder = Derivate<float>::Cubic;
}

void SpectralFilterDefines::SetPolynomialOrder(PolynomialOrder eOrder)
{
    if (meDerivativeOrder == Third && eOrder == Derivate<float>::Quadratic)
        throw Exception(
            ExceptionMessage("The polynomial order can not be set to quadratic for third derivative order."));
    mePolynomialOrder = eOrder;
}

void SpectralFilterDefines::SetSubModelPoints(int iPoints)
{
    if (iPoints <= 4 || iPoints % 2 == 0)
        throw Exception(ExceptionMessage("The number of points to include in the sub-models has to be odd and >= 5."));
    miSubModelPoints = iPoints;
}

void SpectralFilterDefines::SetWindowSize(int iSize)
{
    if (iSize <= 0)
        throw Exception(ExceptionMessage("The window size has to be larger than 1."));
    miWindowSize = iSize;
}

void SpectralFilterDefines::SetIsMovingMedian(bool bMedian)
{
    mbIsMovingMedian = bMedian;
}

void SpectralFilterDefines::SetSpectralIDIndices(int iFirst, int iSecond)
{
    mSpectralID1 = iFirst;
    mSpectralID2 = iSecond;
}

void SpectralFilterDefines::SetSpectralID(int iSeries)
{
    mSpectralID = iSeries;
}

void SpectralFilterDefines::SetBaselineCorrectionType(BaselineCorrectionModel::SpectralModelType eType)
{
    meBaselineCorrectionType = eType;
}

void SpectralFilterDefines::SetNormalizationType(PeakNormalizationModel::NormalizationModelType eType)
{
    meNormalizationType = eType;
}

// The distance, lambda and p refuse not-a-number with their range messages:
// stored, it would turn every value the filter gives into one.
void SpectralFilterDefines::SetDistanceBetweenPoints(float fDistance)
{
    if (!(fDistance > 0.0f))
        throw Exception(ExceptionMessage("The distance between each point must be larger than 0."));
    mfDistanceBetweenPoints = fDistance;
}

void SpectralFilterDefines::SetLambda(double dLambda)
{
    if (dLambda != kMisDouble && !(dLambda >= 0.0 && dLambda <= 1.0))
        throw Exception(ExceptionMessage("The lambda value must be between 0 and 1."));
    mdLambda = dLambda;
}

void SpectralFilterDefines::SetLambdaAsLS(std::uint64_t ulLambda)
{
    if (ulLambda == 0)
        throw Exception(ExceptionMessage("The lambda value must be larger than 1."));
    mulLambdaAsLS = ulLambda;
}

void SpectralFilterDefines::SetP(double dP)
{
    if (!(dP > 0.0 && dP <= 1.0))
        throw Exception(ExceptionMessage("The p value must be larger than 0 and smaller than 1."));
    mfP = static_cast<float>(dP);
}

void SpectralFilterDefines::SetEWMAType(ControlChartEnum::EWMAType eType)
{
    if (eType == ControlChartEnum::None)
        throw Exception(ExceptionMessage("Illegal EWMA type."));
    meEWMAType = eType;
}

void SpectralFilterDefines::SetPluginName(const std::string& strName)
{
    mstrPluginName = strName;
}

void SpectralFilterDefines::SetPluginOptions(const std::string& strOptions)
{
    mstrPluginOptions = strOptions;
}

SpectralModel::EFilterType SpectralFilterDefines::ToModelType(EFilterType eType)
{
    SpectralModel::EFilterType eModel = SpectralModel::eSNV;
    const bool bKnown = FilterKinds::ModelTypeOfDefinition(eType, eModel);
    DV_PRECONDITION(bKnown);
    return eModel;
}

bool SpectralFilterDefines::HasDefinitionCode(SpectralModel::EFilterType eType)
{
    int iDefinition = 0;
    return FilterKinds::DefinitionOf(eType, iDefinition);
}

SpectralFilterDefines::EFilterType SpectralFilterDefines::FromModelType(SpectralModel::EFilterType eType)
{
    int iDefinition = SNV;
    const bool bKnown = FilterKinds::DefinitionOf(eType, iDefinition);
    DV_PRECONDITION(bKnown);
    return static_cast<EFilterType>(iDefinition);
}

std::string SpectralFilterDefines::GetTransformName(EFilterType eType, SpectralModel::FilterNameType eName)
{
    if (eType == Plugin)
        return "Plugin";
    const auto eModel = ToModelType(eType);
    for (const auto& pFilter : SpectralFilterLoader::Instance().mFilters)
        if (pFilter->GetFilterType() == eModel)
            return pFilter->GetTransformName(eName);
    return {};
}

int SpectralFilterDefines::UseSpectralIDArgument() const
{
    switch (meFilterType) {
    case OffsetCorrection:
    case PeakHeightNormalization:
        return 1;
    case LinearCorrection:
    case PeakAreaNormalization:
        return 2;
    default:
        return 0;
    }
}

void SpectralFilterDefines::ValidateFilter(const SpectralProjectPtr& pProject, PreprocessDataSourceAdapter& adapter,
                                           SpectralModel::EFilterType eType, const std::string& strName) const
{
    // The time-series wavelet filters have no prototype in the registry: a
    // default filter gives their limits, checked on the whole selection.
    std::shared_ptr<const SpectralModel> pTimeSeries;
    if (eType == SpectralModel::eWCTS)
        pTimeSeries = WCTSModel::Create(pProject);
    else if (eType == SpectralModel::eWDTS)
        pTimeSeries = WDTSModel::Create(pProject);
    const auto& loader = SpectralFilterLoader::Instance();
    const int iIndex = pTimeSeries ? -1 : loader.GetFilterIndex(eType, strName);
    if (!pTimeSeries && iIndex < 0)
        throw Exception(ExceptionMessage("The {1} filter is not available.") %
                        (strName.empty() && HasDefinitionCode(eType)
                             ? GetTransformName(FromModelType(eType), SpectralModel::eLongName)
                             : strName));
    const auto& reference = pTimeSeries ? *pTimeSeries : *loader.mFilters[static_cast<std::size_t>(iIndex)];
    const PreprocessDataSelection* pSelection = adapter.GetDataSelected(iIndex);
    DV_PRECONDITION(pSelection != nullptr);
    if (pSelection->mX.Size() < reference.GetMinNumXVariables())
        throw Exception(ExceptionMessage("SpectralFilter: The number of selected X-variables must be at least {1}.") %
                        reference.GetMinNumXVariables());
    if (pSelection->mObs.Size() < reference.GetMinNumObservations())
        throw Exception(ExceptionMessage("SpectralFilter: The number of selected observations must be at least {1}.") %
                        reference.GetMinNumObservations());
    if (pSelection->mY.Size() < reference.GetMinNumYVariables())
        throw Exception(ExceptionMessage("SpectralFilter: The number of selected Y-variables must be at least {1}.") %
                        reference.GetMinNumYVariables());
}

std::shared_ptr<PreprocessDataSelection> SpectralFilterDefines::CreateDataSelected(PreprocessDataSourceAdapter& adapter)
{
    if (!mpDataSelected) {
        const int iIndex = SpectralFilterLoader::Instance().GetFilterIndex(ToModelType(meFilterType), mstrPluginName);
        mpDataSelected = std::make_shared<PreprocessDataSelection>(*adapter.GetDataSelected(iIndex));
    }
    return mpDataSelected;
}

std::shared_ptr<WaveletCalcBase> SpectralFilterDefines::CreateWaveletFilter(const SpectralProjectPtr& pProject,
                                                                            PreprocessDataSourceAdapter& adapter,
                                                                            bool bCheckCounts)
{
    if (mpWaveletCalc)
        return mpWaveletCalc;
    if (meFilterType != WCS && meFilterType != WDS && meFilterType != WCTS && meFilterType != WDTS)
        throw Exception(ExceptionMessage("This function cannot be used for {1} filters.") %
                        GetTransformName(meFilterType, SpectralModel::eShortName));
    const SpectralModel::EFilterType eType = ToModelType(meFilterType);
    if (bCheckCounts)
        ValidateFilter(pProject, adapter, eType, mstrPluginName);
    // The data at the filter's place: the whole selection for the time series.
    const bool bTimeSeries = meFilterType == WCTS || meFilterType == WDTS;
    const int iIndex = bTimeSeries ? -1 : SpectralFilterLoader::Instance().GetFilterIndex(eType, "");
    NCDataMatrix<float> X, Y;
    adapter.TransformData(X, Y, iIndex, nullptr);
    std::shared_ptr<WaveletCalcBase> pCalc;
    if (mWaveletOptions.GetIsCoefficientsByDetails()) {
        auto pDetails = std::make_shared<WaveletDetailsFilterCalc>(mWaveletOptions, eType, std::move(X), std::move(Y));
        std::vector<int> levels;
        for (int i = 1; i <= mSelectedDetails.Size(); ++i)
            levels.push_back(mSelectedDetails[i]);
        pDetails->DoCalculations();
        pDetails->SetSelectedDetails(levels);
        pDetails->UpdateStats();
        pCalc = pDetails;
    } else {
        pCalc = std::make_shared<WaveletVarianceFilterCalc>(mWaveletOptions, eType, std::move(X), std::move(Y),
                                                            miNumCoefficients);
        pCalc->DoCalculations();
    }
    // Kept only once computed: a failed calculation leaves no calculator
    // that a later call would take for a computed one.
    mpWaveletCalc = pCalc;
    return mpWaveletCalc;
}

void SpectralFilterDefines::UpdateWaveletOptions()
{
    if (meFilterType == WDS && mpWaveletCalc && dynamic_cast<WaveletDetailsFilterCalc*>(mpWaveletCalc.get()))
        mpWaveletCalc->SetWaveletOptions(mWaveletOptions);
}

std::shared_ptr<PluginTransform> SpectralFilterDefines::CreatePluginTransform(const SpectralProjectPtr& pProject,
                                                                              PreprocessDataSourceAdapter& adapter,
                                                                              const NCDataContainerBase& container,
                                                                              NCProgress* pProgress)
{
    if (mpPluginTransform)
        return mpPluginTransform;
    auto refuse = [&] {
        mpPluginTransform.reset();
        return Exception(ExceptionMessage("The plugin transform \"{1}\" could not be loaded.") % mstrPluginName);
    };
    const auto& loader = SpectralFilterLoader::Instance();
    const int iIndex = loader.GetFilterIndex(SpectralModel::ePlugin, mstrPluginName);
    if (iIndex < 0)
        throw refuse();
    if (const auto* pPrototype =
            dynamic_cast<const PluginTransform*>(loader.mFilters[static_cast<size_t>(iIndex)].get())) {
        mpPluginTransform = PluginTransform::Create(pProject, *pPrototype);
        if (!mstrPluginOptions.empty())
            mpPluginTransform->SetSettings(mstrPluginOptions);
        if (mpPluginTransform->HasSetupPythonFunction())
            mpPluginTransform->SetupPython(SelectedData(adapter, container, iIndex, pProgress));
    }
    if (!mpPluginTransform || !mpPluginTransform->IsInitialized())
        throw refuse();
    return mpPluginTransform;
}

std::shared_ptr<OSCModel> SpectralFilterDefines::CreateChainedOSModel(const SpectralProjectPtr& pProject,
                                                                      PreprocessDataSourceAdapter& adapter,
                                                                      const NCDataContainerBase& container,
                                                                      bool bKeepFitReason, bool bCheckCounts)
{
    if (mpOSCModel)
        return mpOSCModel;
    if (bCheckCounts)
        ValidateFilter(pProject, adapter, SpectralModel::eOSC, "");
    try {
        const int iIndex = SpectralFilterLoader::Instance().GetFilterIndex(SpectralModel::eOSC, "");
        const auto pSelection = CreateDataSelected(adapter);
        const PreprocessDataSelection& S = *pSelection;
        int iMax = S.mX.Size();
        for (int i = 1; i <= std::min(S.mX.Size(), S.mXScale.GetCount()); ++i)
            if (S.mXScale.GetType(i) != NCScale::None) {
                --iMax;
                break;
            }
        iMax = std::min(iMax, S.mObs.Size());
        NCStringVector xNames(S.mX.Size()), yNames(S.mY.Size()), obsNames(S.mObs.Size());
        for (int i = 1; i <= S.mX.Size(); ++i)
            xNames(i, adapter.GetVariableName(S.mX[i], 1, iIndex, container));
        for (int i = 1; i <= S.mY.Size(); ++i)
            yNames(i, container.GetVariableID(S.mY[i], 1));
        for (int i = 1; i <= S.mObs.Size(); ++i)
            obsNames(i, container.GetObservationID(S.mObs[i], 1));
        NCDataMatrix<float> X, Y;
        adapter.TransformData(X, Y, iIndex, nullptr);
        auto pModel = OSCModel::Create(pProject, X, Y, xNames, yNames, obsNames, S.mXTransform, S.mYTransform,
                                       S.mXScale, S.mYScale, iMax);
        mpOSCModel = pModel;
        pModel->NextComponent();
    } catch (const NCError& e) {
        // The fit's own reason ("The X-matrix has close to zero variance
        // ...") reaches a caller that keeps it.
        if (bKeepFitReason)
            throw Exception(e.GetMessageList());
        throw Exception(ExceptionMessage("Unknown error when creating OSC filter."));
    } catch (...) {
        throw Exception(ExceptionMessage("Unknown error when creating OSC filter."));
    }
    return mpOSCModel;
}
