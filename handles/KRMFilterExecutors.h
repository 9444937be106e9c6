// What a filter handle reads and writes through the spectral framework:
// its selected raw data as a data source, the writer of a time-series
// wavelet denoising filter (the framework's, which denoises every selected
// variable along the selected observations and keeps every d-th row), and
// the writer of a fitted filter chain, which first holds the selection to
// the chain's own minimum counts.
//
// The adapter keeps a reference to the handle's selection and full data
// (both owned by the handle, which outlives it). The writer runs once on
// the caller's thread; a failure is shown to the calling thread's sink
// under its caption ("WDTS filtering error", "Chained filtering error") and
// raised as an Exception; nothing of the dataset stays (the framework rolls
// it back).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "nc/spectral/FilterDataSourceAdapter.h"
#include "nc/spectral/SpectralProjectCreator.h"

class SpectralModel;
class FullCompoundDataset;

class KRMDataSourceAdapter : public PreprocessDataSourceAdapter
{
public:
    using DataGetter = std::function<const NCDataMatrix<float>&()>;
    KRMDataSourceAdapter(PreprocessDataSelection& rSelection, DataGetter data)
        : mrSelection(rSelection), mData(std::move(data))
    {}
    ~KRMDataSourceAdapter() override;

    // The handle's selection, whatever the position.
    PreprocessDataSelection* GetDataSelected(int) override { return &mrSelection; }
    // The selected cells of the full data (missing values as they are).
    void TransformData(NCDataMatrix<float>& X, NCDataMatrix<float>& Y, int, NCProgress*) const override;

private:
    PreprocessDataSelection& mrSelection;
    DataGetter mData;
};

class KRMFilterWDTS : public FWDTS
{
public:
    explicit KRMFilterWDTS(std::shared_ptr<FullCompoundDataset> pDataset);
    ~KRMFilterWDTS() override;

    // Writes the filter's dataset named strName ("WDTS" when empty); its number.
    int Execute(const std::shared_ptr<SpectralModel>& pFilter, PreprocessDataSourceAdapter& adapter,
                const std::string& strName, const std::vector<int>& datasets);
};

class KRMFilterChained : public SpectralProject
{
public:
    KRMFilterChained(std::shared_ptr<FullCompoundDataset> pDataset, std::shared_ptr<SpectralModel> pChain);
    ~KRMFilterChained() override;

    // KRErrorException 72, 70 or 71, at the first of the observations, X
    // variables and Y variables below the chain's own minimum
    // ("KRMFilter Chained: The number of selected ... must be at least {1}").
    void InitFiltering(int nObservations, int nXVariables, int nYVariables) const;
    // The same check against the minimums given.
    static void RequireCounts(int nObservations, int nXVariables, int nYVariables, int iMinObservations,
                              int iMinXVariables, int iMinYVariables);
    // Writes the chain's dataset named strName (must not be empty) from
    // the adapter's selection of the given datasets; its number.
    int Execute(PreprocessDataSourceAdapter& adapter, const std::string& strName, const std::vector<int>& datasets);

private:
    std::shared_ptr<SpectralModel> mpChain;
};
