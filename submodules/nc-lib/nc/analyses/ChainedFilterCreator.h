// A filter session over a SpectralFilterList: every chain of the list is
// fitted on the selected data of the session's compound dataset and its
// output written as a new dataset of the project (saved at once), then one
// model is built on each filtered dataset and one on the untreated data so
// that they can be compared.
//
// 1. CreateSpectralFilters answers the dataset numbers in chain order, or an
//    empty list after the first failure with GetErrorMessage telling why;
//    datasets of the chains before the failure stay saved. The caller sets
//    the list's first filtered dataset before CreateModels.
// 2. Models are built with the workset creator and fitted at once, except
//    the untreated-data model of CreateModel, which CreateModels fits.
// 3. The creator keeps no static state and takes no locks; it runs on the
//    caller's thread and serves one session.
//
// Errors: Exception for a chain that leaves no X variable and for a project
// that cannot be saved; NCError for a dataset or reference model the
// project does not have; NCInternalError for broken assumptions.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "nc/dataset/VarObsInfo.h"
#include "nc/mat/IntegralVector.h"
#include "nc/spectral/ChainedFilterSettings.h"
#include "nc/spectral/SpectralProjectCreator.h"
#include "nc/workset/WSOptions.h"

class CVGroups;
class FullCompoundDataset;
class NCDataContainerBase;
class NCModelOptions;
class NCProgress;
class NCProject;

class ChainedFilterCreator : public SpectralProject
{
public:
    ChainedFilterCreator(std::shared_ptr<FullCompoundDataset> pDataset, std::shared_ptr<SpectralFilterList> pFilters,
                         NCProject& project, const std::string& strFilterName);
    ~ChainedFilterCreator() override;

    // A null argument changes nothing; otherwise a copy replaces the held one.
    void SetModelOptions(const NCModelOptions* pOptions);
    void SetCVGroups(const CVGroups* pGroups);

    // Fits chain iChain (0-based), writes its output as a new dataset named
    // strName (empty: the chain's name entry or the default name), saves the
    // project and answers the dataset's number (-1 when cancelled).
    int CreateSpectralFilter(int iChain, std::string strName, NCProgress* pProgress);
    // The two steps of CreateSpectralFilter: the fitted filter of chain
    // iChain (its OSC members and missing wavelet calculators made first, in
    // chain order), and the write of a filter fitted so (it must be that
    // chain's) with the save.
    std::shared_ptr<SpectralModel> FitSpectralFilter(int iChain, NCProgress* pProgress);
    int WriteSpectralFilter(int iChain, const std::shared_ptr<SpectralModel>& pFilter, const std::string& strName,
                            NCProgress* pProgress);
    // One dataset per chain; empty after a failure (see GetErrorMessage).
    // The name reaches chain 0 only. The list's first filtered dataset is
    // left as it was.
    std::vector<int> CreateSpectralFilters(std::string& rstrName, NCProgress* pProgress);
    // A model on dataset iDataset joined with the Y datasets (see the
    // source for the steps); iModel is a reference model without bRawData,
    // else the number the untreated-data model takes.
    int CreateModel(int iDataset, const std::string& strDescription, int iModel, bool bRawData, NCProgress* pProgress);
    std::pair<int, int> CreateDatasetAndModel(int iChain, const std::string& strDescription, NCProgress* pProgress);
    // The untreated-data model (not fitted), built on the untreated (X)
    // datasets joined with the Y datasets.
    int CreateRawDataModel(int iModel);
    // The untreated-data model (made when iRawModel <= 0) and one model per
    // filtered dataset from the list's first filtered dataset on.
    std::vector<int> CreateModels(int iRawModel);

    const std::string& GetErrorMessage() const { return msErrorMessage; }
    NCWSOptions::ScaleTypes GetScaleType() const { return meScaleType; }
    void SetScaleType(NCWSOptions::ScaleTypes eType) { meScaleType = eType; }
    int GetSessionNumber() const { return miSessionNumber; }
    void SetSessionNumber(int iSession) { miSessionNumber = iSession; }

    // The compound dataset of the list's X datasets followed by its Y
    // datasets not among them; every observation and X and Y variable of it
    // is selected into the list's data selection.
    static std::shared_ptr<FullCompoundDataset> CreateCompoundDataset(const std::shared_ptr<NCProject>& pProject,
                                                                      const std::shared_ptr<SpectralFilterList>& pList);
    // Selects every quantitative X (block 0) and Y (block 1) variable and
    // every observation of the container.
    static void GetAllObsAndVars(const NCDataContainerBase& container, PreprocessDataSelection& rSelection);
    // The sorted container positions of the observations of the vector (by
    // unique identifier; null entries and strangers skipped).
    static void SetAsObsInfoVec(const std::shared_ptr<NCProject>& pProject, const NCDataContainerBase& container,
                                const ObservationInfoVector& observations, NCIntVector& rPositions);

private:
    // NCError naming a chain the list does not have.
    void CheckChain(int iChain) const;
    std::string DatasetName(int iChain, const std::string& strGiven, const SpectralModel& filter) const;
    std::vector<int> ModelDatasets(int iDataset, bool bRawData, int iModel) const;
    void ChooseCVGroups(int iDataset, int iModel, int iNew, NCModelOptions& rOptions, CVGroups& rGroups) const;
    void ApplyCVGroups(int iModel, const CVGroups& groups) const;
    void FitModel(int iModel, NCProgress* pProgress) const;

    NCWSOptions::ScaleTypes meScaleType = NCWSOptions::Ctr;
    std::shared_ptr<SpectralFilterList> mpFilters;
    NCProject& mrProject;
    std::string msErrorMessage;
    std::string msFilterName;
    int miSessionNumber = 0;
    std::unique_ptr<NCModelOptions> mpModelOptions;
    std::unique_ptr<CVGroups> mpCVGroups;
};

// A sample session over the project's first dataset: chains [derivative,
// EWMA], [SNV, MSC] and [MSC, SNV, row centring] on all its observations
// and all but its last three variables.
std::shared_ptr<SpectralFilterList> CreateTestFilter(NCProject& project);
