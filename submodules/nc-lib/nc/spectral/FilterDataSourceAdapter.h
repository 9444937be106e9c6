// What a filter of a chain is fitted on: the selection and the data of a
// container as they look at the filter's place in the chain (the selected
// raw data transformed by the filters before it). Callers name a filter by
// its registry index; -1 is the place before the first filter and -2 the
// place after the last; an index not in the chain is the place before the
// first, for the selection and the data alike. The data at a place come
// from the filters before it set up and fitted afresh (an OSC member without
// its fitted filter is fitted on its own input; a compression needs its
// calculator: "WCS filter is not set up correctly.", and for the selection
// behind it "Missing WCS filter adapter"). Used by one thread at a time; the
// caches have no lock and assume that the list, the chain and the container
// do not change.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "nc/spectral/ChainedFilterSettings.h"

class NCDataContainerBase;
class NCFullDataContainerBase;
class NCProgress;

class PreprocessDataSourceAdapter
{
public:
    virtual ~PreprocessDataSourceAdapter();
    // The selection of the filter with that registry index; owned by the
    // adapter or the list, valid while both live; not to be changed.
    virtual PreprocessDataSelection* GetDataSelected(int iRegistryIndex) = 0;
    virtual void TransformXData(NCDataMatrix<float>& X, int iRegistryIndex, NCProgress* pProgress) const;
    virtual void TransformData(NCDataMatrix<float>& X, NCDataMatrix<float>& Y, int iRegistryIndex,
                               NCProgress* pProgress) const = 0;
    virtual void ReloadOn() {}
    // The container's identifier of the variable in that series.
    virtual std::string GetVariableName(int iVariable, int iSeries, int iRegistryIndex,
                                        const NCDataContainerBase& container) const;
};

class FilterDataSourceAdapter : public PreprocessDataSourceAdapter
{
public:
    FilterDataSourceAdapter(const std::shared_ptr<const NCFullDataContainerBase>& pContainer,
                            const std::shared_ptr<SpectralFilterList>& pList, int iChain, const std::string& strName,
                            const SpectralProjectPtr& pProject);

    // The last place of the chain whose definition has that registry index;
    // 0 for -1, the chain length for -2, -1 when none has it.
    static int GetLocalFilterIndex(const SpectralFilterList::Chain& chain, int iRegistryIndex);
    // The registry index of a definition's kind (and plug-in name).
    static int RegistryIndexOf(const SpectralFilterDefines& definition);

    PreprocessDataSelection* GetDataSelected(int iRegistryIndex) override;
    PreprocessDataSelection* GetInternalDataSelectedLocalIndex(int iLocal);
    void TransformData(NCDataMatrix<float>& X, NCDataMatrix<float>& Y, int iRegistryIndex,
                       NCProgress* pProgress) const override;
    // TransformData and TransformXData under the other names callers may
    // know them by: one operation each, not a second implementation.
    void TransformSelectedData(NCDataMatrix<float>& X, NCDataMatrix<float>& Y, int iRegistryIndex,
                               NCProgress* pProgress) const
    {
        TransformData(X, Y, iRegistryIndex, pProgress);
    }
    void TransformSelectedXData(NCDataMatrix<float>& X, int iRegistryIndex, NCProgress* pProgress) const
    {
        TransformXData(X, iRegistryIndex, pProgress);
    }
    void TransformDataLocalIndex(NCDataMatrix<float>& X, NCDataMatrix<float>& Y, int iLocal,
                                 NCProgress* pProgress) const;
    void GetReducedXMatrix(NCDataMatrix<float>& X) const;
    void GetReducedYMatrix(NCDataMatrix<float>& Y) const;
    // Names the variable the selection holds at that place: the container's
    // (the selection keeps container positions after derivatives and
    // Savitzky-Golay filters, so no shift is applied); after the last member
    // before the place that makes new variables, that member's name of it: a
    // wavelet compression's "WC_" name of the kept coefficient, a plug-in's
    // own name (a member at or after the place never renames its input).
    std::string GetVariableName(int iVariable, int iSeries, int iRegistryIndex,
                                const NCDataContainerBase& container) const override;
    // Refuses a chain with two filters of one kind (the two wavelet filters
    // of spectra count as one) or a time-series filter beside others.
    void CheckLegalFilters() const;

    const SpectralFilterList::Chain& GetChain() const;
    std::shared_ptr<const NCFullDataContainerBase> GetContainer() const;
    // How many times a prefix of the chain was fitted (each at most once per place).
    int GetPrefixFits() const { return mnPrefixFits; }

private:
    SpectralProjectPtr LockProject() const;

    std::shared_ptr<SpectralFilterList> mpList;
    int miChain;
    std::weak_ptr<const DatasetProjectServices> mpProject;
    std::weak_ptr<const NCFullDataContainerBase> mpContainer;
    std::string mstrName;
    std::map<std::uint64_t, std::shared_ptr<PreprocessDataSelection>> mSelections;
    mutable std::map<std::uint64_t, NCDataMatrix<float>> mTransformedX;
    mutable int mnPrefixFits = 0;
};
