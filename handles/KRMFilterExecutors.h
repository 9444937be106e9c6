// What a filter handle reads and writes through the spectral framework:
// its selected raw data as a data source, and the writer of a time-series
// wavelet denoising filter (the framework's, which denoises every selected
// variable along the selected observations and keeps every d-th row).
//
// The adapter keeps a reference to the handle's selection and full data
// (both owned by the handle, which outlives it). The writer runs once on
// the caller's thread; a failure is shown to the calling thread's sink
// under its caption and raised as an Exception; nothing of the dataset
// stays (the framework rolls it back).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "nc/spectral/FilterDataSourceAdapter.h"
#include "nc/spectral/SpectralProjectCreator.h"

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
