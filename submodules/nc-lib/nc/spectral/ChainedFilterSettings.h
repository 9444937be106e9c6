// The settings record of one filter of a filter chain: its kind (its own
// codes 0 to 18, mapped to the filter type codes) and every parameter a
// filter kind can take, each checked when set (a refused value throws
// Exception and leaves the record unchanged). Copies share the cached
// objects that fitting the filter needs, so they are built once.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "nc/mat/Derivate.h"
#include "nc/mat/IntegralVector.h"
#include "nc/mat/charts/controlchart.h"
#include "nc/spectral/BaselineCorrectionModel.h"
#include "nc/spectral/PeakNormalizationModel.h"
#include "nc/spectral/PreprocessDataSelection.h"
#include "nc/spectral/SpectralModel.h"
#include "nc/spectral/WaveletOptions.h"
#include "nc/util/MissingValue.h"

class NCDataContainerBase;
class NCProgress;
class OSCModel;
class PluginTransform;
class PreprocessDataSourceAdapter;
class WaveletCalcBase;

class SpectralFilterDefines
{
public:
    enum EFilterType : std::int32_t
    {
        SNV = 0,
        MSC = 1,
        Derivative = 2,
        SavitzkyGolay = 3,
        RowCenter = 4,
        EWMA = 5,
        OSC = 6,
        WCS = 7,
        WDS = 8,
        WCTS = 9,
        WDTS = 10,
        MovingAverage = 11,
        OffsetCorrection = 12,
        LinearCorrection = 13,
        PeakHeightNormalization = 14,
        PeakAreaNormalization = 15,
        AsLSSmoothing = 16,
        AsLSCorrection = 17,
        Plugin = 18
    };
    enum EDerivativeOrder : std::int32_t
    {
        First = 1,
        Second = 2,
        Third = 3,
        Fourth = 4
    };
    using PolynomialOrder = Derivate<float>::PolynomialOrder;

    SpectralFilterDefines();
    explicit SpectralFilterDefines(EFilterType eType);
    SpectralFilterDefines(const SpectralFilterDefines&) = default;
    SpectralFilterDefines& operator=(const SpectralFilterDefines&) = default;
    virtual ~SpectralFilterDefines();

    // Resets the kind and the derivative, polynomial, window, lambda and EWMA
    // settings; the other fields keep their values.
    void Init();

    // A third derivative of a quadratic polynomial turns the polynomial
    // cubic, and a quadratic one is refused while the order is third. A
    // derivative above the polynomial's degree is kept: it gives zeros.
    virtual void SetDerivativeOrder(EDerivativeOrder eOrder);
    virtual void SetPolynomialOrder(PolynomialOrder eOrder);
    virtual void SetSubModelPoints(int iPoints);
    virtual void SetWindowSize(int iSize);
    virtual void SetIsMovingMedian(bool bMedian);
    virtual void SetSpectralIDIndices(int iFirst, int iSecond);
    virtual void SetSpectralID(int iSeries);
    virtual void SetBaselineCorrectionType(BaselineCorrectionModel::SpectralModelType eType);
    virtual void SetNormalizationType(PeakNormalizationModel::NormalizationModelType eType);
    virtual void SetDistanceBetweenPoints(float fDistance);
    virtual void SetLambda(double dLambda);
    virtual void SetLambdaAsLS(std::uint64_t ulLambda);
    virtual void SetP(double dP);
    virtual void SetEWMAType(ControlChartEnum::EWMAType eType);
    virtual void SetPluginName(const std::string& strName);
    virtual void SetPluginOptions(const std::string& strOptions);

    // The filter type code of a definition code and back; a code without a
    // counterpart throws PreconditionViolation.
    static SpectralModel::EFilterType ToModelType(EFilterType eType);
    static EFilterType FromModelType(SpectralModel::EFilterType eType);
    static bool HasDefinitionCode(SpectralModel::EFilterType eType);
    // "Plugin" for plug-ins; else the name of the registry's first filter of
    // the kind, empty when it holds none.
    static std::string GetTransformName(EFilterType eType, SpectralModel::FilterNameType eName);
    // How many spectral positions the kind takes (0, 1 or 2).
    int UseSpectralIDArgument() const;

    // Refuses (Exception) a selection too small for the filter kind: X
    // variables, then observations, then Y variables. A kind the registry
    // does not hold is refused as not available.
    void ValidateFilter(const SpectralProjectPtr& pProject, PreprocessDataSourceAdapter& adapter,
                        SpectralModel::EFilterType eType, const std::string& strName) const;
    // A copy of the adapter's selection for this definition's filter, made
    // once and shared by later copies of the definition.
    std::shared_ptr<PreprocessDataSelection> CreateDataSelected(PreprocessDataSourceAdapter& adapter);
    // The objects the wavelet, plug-in and OSC filters are fitted with,
    // made once and kept in the caches (a second call returns the cached
    // object). The size checks come first and pass on unchanged.
    // Wavelet kinds only: the calculator computed on the data at the
    // filter's place (the whole selection for the time series), kept only
    // once computed. The OSC filter is fitted with its first component; a
    // failure after the size checks is the Exception "Unknown error when
    // creating OSC filter.", or, when the caller keeps the fit's reason (the
    // filter handle, whose user steps the components), an Exception with the
    // messages of the NCError that stopped the fit. Without bCheckCounts the
    // size checks are left to the caller (the filter handle holds the
    // selection to the chain's minimums when it finishes).
    std::shared_ptr<WaveletCalcBase> CreateWaveletFilter(const SpectralProjectPtr& pProject,
                                                         PreprocessDataSourceAdapter& adapter,
                                                         bool bCheckCounts = true);
    std::shared_ptr<PluginTransform> CreatePluginTransform(const SpectralProjectPtr& pProject,
                                                           PreprocessDataSourceAdapter& adapter,
                                                           const NCDataContainerBase& container, NCProgress* pProgress);
    // A WDS definition chosen by detail levels hands its options to its
    // calculator; nothing is recomputed.
    void UpdateWaveletOptions();
    std::shared_ptr<OSCModel> CreateChainedOSModel(const SpectralProjectPtr& pProject,
                                                   PreprocessDataSourceAdapter& adapter,
                                                   const NCDataContainerBase& container, bool bKeepFitReason = false,
                                                   bool bCheckCounts = true);

    EFilterType meFilterType = SNV;
    EDerivativeOrder meDerivativeOrder = First;
    PolynomialOrder mePolynomialOrder = Derivate<float>::Quadratic;
    std::int32_t miSubModelPoints = 15;
    std::int32_t miWindowSize = 15;
    std::int32_t miNumCoefficients = 1;
    bool mbIsMovingMedian = false;
    float mfDistanceBetweenPoints = 1.0f;
    float mfP = 0.01f;
    std::uint64_t mulLambdaAsLS = 1000;
    double mdLambda = NCMissing::kMisDouble;
    ControlChartEnum::EWMAType meEWMAType = ControlChartEnum::Filter;
    BaselineCorrectionModel::SpectralModelType meBaselineCorrectionType = BaselineCorrectionModel::LowestOffset;
    PeakNormalizationModel::NormalizationModelType meNormalizationType = PeakNormalizationModel::PeakHeight;
    bool mbAsLSBaseline = false;
    WaveletOptions mWaveletOptions;
    std::int32_t miDecimationNumber = 1;
    NCIntegralVector<int, NCMissing::kMisInt> mSelectedDetails;
    std::int32_t mSpectralID1 = 1;
    std::int32_t mSpectralID2 = 1;
    std::int32_t mSpectralID = 0;
    bool mbSymmetricEWMA = false;
    bool mbFirstValueAsTarget = false;
    std::string mstrPluginName;
    std::string mstrPluginOptions;

    // Caches filled by the creators and shared by copies.
    std::shared_ptr<PreprocessDataSelection> mpDataSelected;
    std::shared_ptr<WaveletCalcBase> mpWaveletCalc;
    std::shared_ptr<PluginTransform> mpPluginTransform;
    std::shared_ptr<OSCModel> mpOSCModel;
};

// The description of a filter session: which data the chains read, the
// chains of definitions, and the datasets and names of what they make.
class SpectralFilterList
{
public:
    using Chain = std::vector<SpectralFilterDefines>;

    std::int32_t miFirstFilteredDataset = -1;
    PreprocessDataSelection mDataSelection;
    std::vector<Chain> mlstFilters;
    std::vector<std::int32_t> mvecYDatasets;
    std::uint32_t muYVariableID = 0;
    std::int32_t meModelType = 257; // a combined model type code; PCA on X by default
    std::vector<std::string> msModelNames;
    std::vector<std::int32_t> mvecXDatasets;
};
