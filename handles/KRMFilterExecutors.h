// What a filter handle reads and writes through the spectral framework:
// its selected raw data as a data source, and the writers that finish it,
// which are the framework's filter session (ChainedFilterCreator) over the
// handle's list of one chain: the time-series wavelet denoising filter
// (which denoises every selected variable along the selected observations
// and keeps every d-th row) and a fitted filter chain, which first holds
// the selection to the chain's own minimum counts.
//
// The adapter keeps a reference to the handle's selection and full data
// (both owned by the handle, which outlives it). A writer runs once on the
// caller's thread; a failure of its write is shown to the calling thread's
// sink under its caption ("WDTS filtering error", "Chained filtering
// error") and raised as an Exception; nothing of the dataset stays (the
// framework rolls it back).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "nc/analyses/ChainedFilterCreator.h"
#include "nc/spectral/FilterDataSourceAdapter.h"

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

// A writer of a filter handle: the framework's session over the handle's
// list (chain 0), with the error frame of the write.
class KRMFilterBase : public ChainedFilterCreator
{
public:
    ~KRMFilterBase() override;

    // Writes the filter's dataset; its number.
    virtual int Execute() = 0;

    // The error frame of a write: an Exception (of any derived kind) is
    // shown to the calling thread's sink with its messages under the
    // caption and raised again; a failure given as text is shown when not
    // empty and raised as an Exception with the text; any other failure is
    // raised, not shown, as an Exception with szUnknown.
    static int ReportedWrite(const char* szCaption, const char* szUnknown, const std::function<int()>& write);

protected:
    KRMFilterBase(std::shared_ptr<FullCompoundDataset> pDataset, std::shared_ptr<SpectralFilterList> pList,
                  NCProject& project, std::string strName);

    const std::string mstrName;
};

// The time-series wavelet denoising filter: the list holds its one
// definition with the handle's calculator; fitted and written inside the
// frame.
class KRMFilterWDTS : public KRMFilterBase
{
public:
    // The dataset is named strName, "WDTS" when empty.
    KRMFilterWDTS(std::shared_ptr<FullCompoundDataset> pDataset, std::shared_ptr<SpectralFilterList> pList,
                  NCProject& project, const std::string& strName);
    ~KRMFilterWDTS() override;

    int Execute() override;
};

class KRMFilterChained : public KRMFilterBase
{
public:
    // strName must not be empty.
    KRMFilterChained(std::shared_ptr<FullCompoundDataset> pDataset, std::shared_ptr<SpectralFilterList> pList,
                     NCProject& project, const std::string& strName);
    ~KRMFilterChained() override;

    // Fits the chain, then KRErrorException 72, 70 or 71 at the first of
    // the observations, X variables and Y variables below the chain's own
    // minimum ("KRMFilter Chained: The number of selected ... must be at
    // least {1}"); the fitted chain stays kept.
    void InitFiltering(int nObservations, int nXVariables, int nYVariables);
    // The same check against the minimums given.
    static void RequireCounts(int nObservations, int nXVariables, int nYVariables, int iMinObservations,
                              int iMinXVariables, int iMinYVariables);
    // A check run inside the write's error frame before anything is
    // written (a refusal is reported as a failure of the write).
    void RequireBeforeWriting(std::function<void()> check) { mCheck = std::move(check); }
    // Writes the chain fitted by InitFiltering ("Chained model not created.
    // Call InitFiltering()" without it).
    int Execute() override;

private:
    std::shared_ptr<SpectralModel> mpChain;
    std::function<void()> mCheck;
};
