// Reads back from a project what a filter session left behind: the
// untreated datasets behind a filtered dataset, the chain that made it, the
// observations, variables and response it used and, for a model, the
// scaling and transform of every variable and its session number. Each
// extraction builds a fresh SpectralFilterList (first filtered dataset -1,
// one empty chain, model type 257) and a fresh compound dataset.
//
// 1. Every operation locks the weak project reference first; with the
//    project gone it answers empty (an empty list, null pair, false).
// 2. A dataset whose filter makes new variables (wavelet compression) or
//    has no filter counts as untreated.
// 3. Errors: NCError (level 2) when more than one given dataset is a
//    filtered one; NCInternalError for what a consistent project never
//    holds (a dataset variable missing from the compound dataset built
//    over it, a model's Y term outside the response list, a scaling the
//    filters cannot express, unsorted observation lists).
// 4. The filter definitions are merged last, after the variables, the
//    response and the observations are selected, so that a wavelet
//    definition's calculator is fitted on what the filter read.
// One extractor serves one thread; it holds no locks of its own.
#pragma once

#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "nc/mat/IntegralVector.h"
#include "nc/mat/scale.h"
#include "nc/spectral/ChainedFilterSettings.h"
#include "nc/workset/WSOptions.h"

class FilterDataSourceAdapter;
class FullCompoundDataset;
class NCDataContainerBase;
class NCFullDataContainerBase;
class NCProject;
class ScaleStruct;

class FilterListExtractor
{
public:
    using ListAndData = std::pair<std::shared_ptr<SpectralFilterList>, std::shared_ptr<FullCompoundDataset>>;
    using IDVector = NCIntegralVector<unsigned int, 0u>;

    FilterListExtractor(const std::shared_ptr<NCProject>& pProject, const std::string& strFilterName);
    ~FilterListExtractor();

    // The untreated datasets behind a filtered dataset (sources with a
    // spectral ID series or X variables); empty without a usable filter.
    std::vector<int> ExtractDataSet(int iDataset) const;
    // The model's datasets with each filtered one replaced by its sources.
    std::vector<int> GetOriginalDatasets(int iModel) const;
    ListAndData ExtractDatasets(const std::vector<int>& datasets);
    // (list, compound dataset, session number); (null, null, 0) when the
    // project is gone, the model has no descriptor or the filter cannot be read.
    std::tuple<std::shared_ptr<SpectralFilterList>, std::shared_ptr<FullCompoundDataset>, int> ExtractModel(int iModel);
    // Merges the dataset's filter definitions into the list's first chain.
    bool ExtractSpectralFilterInfo(const std::shared_ptr<const NCFullDataContainerBase>& pData, int iDataset,
                                   const std::shared_ptr<SpectralFilterList>& pList);
    void UpdateFilterlist(const std::shared_ptr<const NCFullDataContainerBase>& pData,
                          const SpectralFilterDefines& definition, const std::shared_ptr<SpectralFilterList>& pList);

    // The 1-based positions in ids of the X variables that a dataset (or a
    // model) was built from, when the identifiers are not its own.
    static bool SetXVarFromDataset(const std::shared_ptr<NCProject>& pProject, int iDataset, const IDVector& ids,
                                   NCIntVector& rPositions);
    static bool SetXVarFromModel(const std::shared_ptr<NCProject>& pProject, int iModel, const IDVector& ids,
                                 NCIntVector& rPositions);

    static NCWSOptions::ScaleTypes ToWSOptionsScaleTypes(NCScale::Scaling eScaling);
    static NCScale::Scaling FromWSOptionsScaleTypes(NCWSOptions::ScaleTypes eType);
    // No structure reads as None; NCInternalError for a pair the filters
    // cannot express.
    static NCScale::Scaling FromScaleStruct(const ScaleStruct* pScale);

private:
    static std::shared_ptr<SpectralFilterList> NewList();
    std::vector<int> SourcesOf(const NCProject& project, int iDataset) const;
    // Files a given dataset among the X datasets (its sources when it is
    // the filtered one) and the Y datasets.
    void SortDataset(const NCProject& project, int iDataset, bool bOfModel, SpectralFilterList& rList,
                     int& rPreprocessed) const;
    void SelectXVariables(const NCProject& project, int iDataset, const FullCompoundDataset& compound,
                          SpectralFilterList& rList) const;
    static void SelectYVariable(const NCProject& project, unsigned int uY, const FullCompoundDataset& compound,
                                SpectralFilterList& rList);
    static NCIntVector KeptObservations(const NCDataContainerBase& compound, const NCDataContainerBase& filtered);
    static void ReadScalings(const NCProject& project, int iModel, const FullCompoundDataset& compound,
                             SpectralFilterList& rList);
    static bool PositionsOf(const IDVector& ids, const ListAndData& extracted, NCIntVector& rPositions);

    std::weak_ptr<NCProject> mpProject;
    std::string msFilterName;
    std::shared_ptr<FilterDataSourceAdapter> mpAdapter;
};
