// The base of every spectral and time-series filter.
//
// A filter is fitted on some observations and variables of one or more
// source datasets of a project. It keeps:
//  1. the variables it reads (original IDs, in its own column order) and the
//     variables it produces (transformed IDs, one per output column);
//  2. the observations it was fitted on (ascending or in selection order:
//     readers never assume an order) and the source dataset numbers, the
//     first being its own dataset;
//  3. an identifier drawn at construction that is never 0, UNIQUEID_UNKNOWN
//     or the identifier of another live filter (copies share theirs).
//
// Stored form: the concrete class's header, then "SPECMODEL" version 3 (a
// 13-entry directory; versions 3 to 5 are read), then the class's own
// directory. Errors: stream readers answer false on damaged or refused data
// and never throw for it; bad settings of a new filter throw Exception;
// internal invariants throw PreconditionViolation. Only the observation-info
// cache is guarded; a filter is changed by one thread at a time.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "dvstream/UStream.h"
#include "nc/dataset/AliasAccess.h"
#include "nc/dataset/VarObsInfo.h"
#include "nc/mat/DataMatrix.h"
#include "nc/mat/IntegralVector.h"
#include "nc/spectral/SpectralModelUtils.h"

class CompoundDataset;
class NCDataContainerBase;
class NCProgress;
class OSCModel;
class PredictionData;
class SpectralFilterDefines;
class WCSModel;

class SpectralModel : public UStreamBase, public std::enable_shared_from_this<SpectralModel>
{
    DV_USTREAMABLE_VERSIONED(UStreamBase)

public:
    enum EFilterType : int
    {
        eOSC = 0,
        eSNV = 1,
        eMSC = 2,
        eWCS = 3,
        eWOSC = 4,
        eOSCW = 5,
        eWDS = 6,
        eDerivative = 7,
        eWCTS = 8,
        eWDTS = 9,
        eChained = 10,
        eRowCenter = 11,
        eEWMA = 12,
        eSavitzkyGolay = 13,
        ePlugin = 14,
        eMovingAverage = 15,
        eOffsetCorrection = 16,
        eLinearCorrection = 17,
        ePeakHeightNormalization = 18,
        ePeakAreaNormalization = 19,
        eAsLSCorrection = 20,
        eAsLSSmoothing = 21,
        eAsLSOther = 22
    };
    enum FilterNameType : int
    {
        eLongName = 0,
        eShortName = 1,
        eAbbreviation = 2
    };
    using IDVector = NCIntegralVector<unsigned int, 0u>;

    SpectralModel(const SpectralProjectPtr& pProject, const std::vector<int>& datasets, bool bUsePadding);
    // A copy for a project: keeps the identifier, the ID lists and the
    // dataset numbers; the fitted observations and the aliases start empty.
    // The other filter's project must be gone, absent or the same.
    SpectralModel(const SpectralProjectPtr& pProject, const SpectralModel& other);
    SpectralModel(const SpectralModel&) = delete;
    SpectralModel& operator=(const SpectralModel&) = delete;
    ~SpectralModel() override;

    // ---- the filter's own operations ----------------------------------------------------------
    virtual std::shared_ptr<const NCIntVector> GetCompressedIndex() const { return nullptr; }
    // The filter's own settings text, placed under its heading by GetTotalSummary.
    virtual std::string GetModelSummary(const SpectralProjectPtr& pProject, SummaryFormat eFormat,
                                        bool bDetail) const = 0;
    virtual std::shared_ptr<const WCSModel> GetWCSModel() const { return nullptr; }
    virtual std::shared_ptr<const OSCModel> GetOSCModel() const { return nullptr; }
    virtual std::string GetTransformedVariablePreefix(int iIndex) const = 0;
    virtual std::string GetTransformName(FilterNameType eType) const = 0;
    // One output row per input row; the observation infos belong to the rows.
    // The flag is true on the prediction road. The progress handle may be null.
    virtual NCDataMatrix<float> Transform(const NCDataMatrix<float>* pX, const ObservationInfoVector& observations,
                                          bool bForPredictions, NCProgress* pProgress) const = 0;
    virtual bool TransformsToNewVariables() const { return false; }
    virtual void SetTransformedIDs(const IDVector& ids, const std::vector<int>& aliases);
    virtual void SetOriginalIDs(const IDVector& ids);
    virtual void SetObservationInfos(const ObservationInfoVector& infos, const std::vector<int>& aliases);
    virtual std::shared_ptr<const IDVector> GetUniqieOriginalVars() const { return nullptr; }
    virtual EFilterType GetFilterType() const = 0;
    virtual int GetMinNumObservations() const { return 3; }
    virtual int GetMinNumXVariables() const { return 3; }
    virtual int GetMinNumYVariables() const { return 0; }
    virtual std::string GetXamlHelpText() const { return {}; }
    virtual bool IsSmoothing() const { return false; }
    virtual bool IsBaseline() const { return false; }
    virtual bool IsNormalization() const { return false; }
    // The filter's settings as a definition record: the base gives the
    // record of the filter's kind with default settings; every kind with
    // settings overrides it, starting from the base's record. A kind that
    // has no definition code (the chain, the combined OSC and wavelet
    // filters, the third AsLS variant) throws Exception.
    virtual SpectralFilterDefines GetSpectralFilterDefines() const;

    // ---- the common record ----------------------------------------------------------------------
    const IDVector* GetTransformedIDs() const { return mpVarVector.get(); }
    const IDVector* GetOriginalIDs() const { return mpOrigVarIDs.get(); }
    const IDVector& GetObservationIDs() const { return mObsIDs; }
    std::uint32_t GetFilterID() const { return miFilterID; }
    const std::vector<int>& GetDatasetNumbers() const { return mvecDatasetNumbers; }
    void SetDatasetNumbers(const std::vector<int>& numbers) { mvecDatasetNumbers = numbers; }
    const std::vector<int>& GetVarAliases() const { return mvecVarAliases; }
    const std::vector<int>& GetObsAliases() const { return mvecObsAliases; }
    bool GetUsePadding() const { return mbUsePadding; }
    bool GetStoredFlag() const { return mbStoredFlag; }
    SpectralProjectPtr GetProject() const { return mpProject.lock(); }

    // The infos of the fitted observations, cached until they change.
    std::shared_ptr<const ObservationInfoVector> GetObservationInfoVector(const DatasetProjectServices& project) const;
    // The cached infos when GetObservationInfoVector has built them since
    // the fitted observations last changed; null otherwise. Never looks
    // anything up in the project.
    std::shared_ptr<const ObservationInfoVector> GetCachedObservationInfoVector() const;
    // The description of the filter's own dataset; null without datasets.
    // Requires a live project.
    std::shared_ptr<const NCDataContainerBase> GetDataSetInfo() const;
    // The source datasets as one view, owned by the caller.
    std::unique_ptr<CompoundDataset> GetDataset() const;
    // The project's variables (type 0) or observations (any other type) seen
    // through the identifier series the source datasets use.
    AliasAccess GetAliasAccess(int iType) const;
    // The variable's primary name (alias 0 or less) or its identifier in that alias.
    std::string GetVarAlias(int iAlias, unsigned int uVarID) const;
    // The original variable at a 1-based position (the first one outside
    // 1..n); -1 without a list.
    long long ModelVarIndexToDatasetVarIndex(int iPos) const;
    // The 1-based position of an original variable; 1 when absent.
    int DatasetVarIndexToModelVarIndex(unsigned int uVarID) const;
    // For each of the filter's variables (transformed or original list), in
    // the filter's order, its 1-based position in ids; absent ones skipped.
    NCIntVector GetTransformedIndexVector(const IDVector* pIDs, bool bTransformed) const;
    // The numeric values of the alias series of the original variables;
    // positions 1..n when none is numeric or positions are forced, else the
    // missing ones left out.
    NCDataVector<float> GetXAxisVector(int iAlias, bool bForcePositions) const;
    void GetXAxisLabelsVector(int iAlias, std::vector<std::string>& rLabels, bool bAll) const;

    // Merges the filtered values of the prediction's original variables into
    // the prediction (and the batch-level data when given). False, with the
    // user told the missing variables and the data unchanged, when the
    // prediction lacks some.
    bool TransformForPredictions(PredictionData& rData, const std::shared_ptr<PredictionData>& pBatchData) const;

    // ---- summaries -------------------------------------------------------------------------------
    static std::string GetSummaryHeader(SummaryFormat eFormat);
    static std::string GetSummaryEnd(SummaryFormat eFormat);
    std::string GetDatasetSummary(SummaryFormat eFormat) const;
    std::string GetObservationSummary(SummaryFormat eFormat) const;
    std::string GetVariableSummary(SummaryFormat eFormat) const;
    std::string GetTotalSummary(const SpectralProjectPtr& pProject, SummaryFormat eFormat, const std::string& strPrefix,
                                bool bDetail) const;

    // A new filter identifier: never 0, UNIQUEID_UNKNOWN or the identifier
    // of a live filter.
    static std::uint32_t DrawFilterID();

protected:
    // Chains report their member count; a chain of two or more gets a bold
    // first line in the XAML summary.
    virtual int GetNumberOfChainedFilters() const { return 0; }

private:
    bool ReadStreamDirectory(std::istream& is, unsigned short nVersion);
    void SetFilterID(std::uint32_t uID);
    void DropObservationCache();

    std::unique_ptr<IDVector> mpVarVector;
    std::unique_ptr<IDVector> mpOrigVarIDs;
    mutable std::shared_ptr<const ObservationInfoVector> mpObsInfos;
    mutable std::mutex mMutex;
    IDVector mObsIDs;
    bool mbStoredFlag = false;
    bool mbUsePadding = true;
    std::uint32_t miFilterID = 0;
    std::vector<int> mvecDatasetNumbers;
    std::vector<int> mvecVarAliases{1};
    std::vector<int> mvecObsAliases{1};
    std::weak_ptr<const DatasetProjectServices> mpProject;
};

// The overrides every filter class declares: its summary body, variable
// prefix, names, transform and help text.
#define KR_SPECTRAL_FILTER_OVERRIDES                                                                                   \
    std::string GetModelSummary(const SpectralProjectPtr& pProject, SummaryFormat eFormat, bool bDetail)               \
        const override;                                                                                                \
    std::string GetTransformedVariablePreefix(int iIndex) const override;                                              \
    std::string GetTransformName(FilterNameType eType) const override;                                                 \
    NCDataMatrix<float> Transform(const NCDataMatrix<float>* pX, const ObservationInfoVector& observations,            \
                                  bool bForPredictions, NCProgress* pProgress) const override;                         \
    std::string GetXamlHelpText() const override;
