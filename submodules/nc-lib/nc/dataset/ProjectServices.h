// The services of a project that the dataset core calls. The project core
// implements them; datasets and containers hold the project by a weak
// reference taken from the shared reference the project hands out of itself.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "utl/DvStreamSource.h"

#include "nc/dataset/BatchImportSettings.h"
#include "nc/dataset/Observations.h"
#include "nc/dataset/ProjectStreamNames.h"
#include "nc/dataset/Variables.h"
#include "nc/mat/IntegralVector.h"
#include "nc/util/NCProjectBase.h"

// Suspends the purging of unused variables and observations while it lives
// and restores the flag's previous value when destroyed.
class PurgeVarObsBlocker
{
public:
    explicit PurgeVarObsBlocker(bool& rFlag) : mrFlag(rFlag), mbPrevious(rFlag) { mrFlag = true; }
    ~PurgeVarObsBlocker() { mrFlag = mbPrevious; }
    PurgeVarObsBlocker(const PurgeVarObsBlocker&) = delete;
    PurgeVarObsBlocker& operator=(const PurgeVarObsBlocker&) = delete;

private:
    bool& mrFlag;
    bool mbPrevious;
};

class DatasetComponents;
class NCDataContainerBase;
class NCDataSet;
class LocalCenteringData;
class SpectralModel;

class DatasetProjectServices : public NCProjectBase, public std::enable_shared_from_this<DatasetProjectServices>
{
public:
    virtual NCVariables& GetVariables() = 0;
    virtual const NCVariables& GetVariables() const = 0;
    virtual NCObservations& GetObservations() = 0;
    virtual const NCObservations& GetObservations() const = 0;
    // A new unique identifier for a variable or an observation.
    virtual unsigned int GenerateUniqueID() = 0;
    // Deletes the models that depend on the dataset (all of them for a null
    // list, else those concerned by the listed variables) after asking the
    // current user-message sink; false when the user declines.
    virtual bool DeleteAllModels(int iDatasetNumber, const NCIntegralVector<unsigned int, 0u>* pVarIDs) = 0;
    virtual void TryToRemoveUnusedModelDataset(int iDatasetNumber, int iModelNumber) = 0;
    virtual std::unique_ptr<PurgeVarObsBlocker> GetPurgeVarObsBlocker() = 0;
    virtual void SetIsDirty(bool bDirty) = 0;
    // The stored summary of a dataset (it answers the data-container
    // interface), or null.
    virtual std::shared_ptr<const NCDataContainerBase> GetDataSetInfo(int iNumber) const = 0;
    // The dataset of that number, loaded on demand; null when the project
    // holds no such dataset (a reduced project keeps none).
    virtual std::shared_ptr<const NCDataSet> GetDataSet(int iNumber) const = 0;
    // The project's named streams.
    virtual DvStreamSource* GetDataSource() const = 0;
    // The name of a project stream of the given type and number (the
    // project's table of stream names). The auxiliary data of the dataset
    // core live in one bare stream "ncauxiliarydata", without a number.
    static std::string GetStreamName(int iType, int iNumber)
    {
        if (iType == 12)
            return ProjectStreams::kStreamNames[12];
        return ProjectStreams::StreamName(iType, static_cast<unsigned int>(iNumber));
    }
    // Writes the dataset to its stream and stores its summary.
    virtual void SaveDataSet(const std::shared_ptr<const NCDataSet>& pDataSet) = 0;
    // Stores the summaries of the project's datasets.
    virtual void SaveDataSetInfo() = 0;

    // ---- dataset listing ----------------------------------------------------------------------
    // The datasets of the project's list: their count and the number of the
    // dataset at a 1-based position (-1 beyond the end).
    virtual int GetNumDataSets() const { return 0; }
    virtual int GetDataSetNumber(int iIndex) const
    {
        (void)iIndex;
        return -1;
    }
    // The dataset of that number for changing; null when the project holds no
    // such dataset. A project hands out its datasets as changeable objects, so
    // by default this is the dataset GetDataSet gives.
    virtual std::shared_ptr<NCDataSet> GetChangeableDataSet(int iNumber)
    {
        return std::const_pointer_cast<NCDataSet>(std::as_const(*this).GetDataSet(iNumber));
    }

    // ---- removing a dataset ----------------------------------------------------------------------
    // Removes the dataset of that number with what depends on it; with bAsk
    // the user is asked first. Whether it was removed.
    virtual bool DeleteDataSet(int iNumber, bool bAsk, bool bFlag)
    {
        (void)iNumber;
        (void)bAsk;
        (void)bFlag;
        return false;
    }

    bool IsBatch() const { return GetObservations().GetRawBatchID() > 0; }

    // The number of models of the project.
    virtual int GetNumModels() const { return 0; }
    // The project's batch settings, which the project keeps, or null when it
    // has none; the setter stores a copy of the settings it is given (never
    // null, the project's own settings included).
    virtual const BatchImportSettings* GetBatchImportSettings() const { return nullptr; }
    virtual void SetBatchImportSettings(const BatchImportSettings*) {}
    // The project's local-centring table, or null when it has none.
    virtual std::shared_ptr<const LocalCenteringData> GetLocalCenteringData() const { return nullptr; }

    // ---- what worksets ask of the project ------------------------------------------------------
    // The project's class names, class c at position c - 1; none by default.
    virtual const std::vector<std::string>& GetClassNames() const
    {
        // Never destroyed: calls made while the process exits use it.
        static const std::vector<std::string>& sNone = *new std::vector<std::string>();
        return sNone;
    }
    // Whether the project's observations have a phase identifier series.
    virtual bool HasPhases() const { return GetObservations().GetRawPhaseID() > 0; }
    // The phase-iteration selectors of the model's batch-level data; {-1}
    // (all rows) for an unknown model and in a project without models.
    virtual std::set<int> GetModelDatasetPhaseTreatment(int iModel) const
    {
        (void)iModel;
        return {-1};
    }
    // A new dataset of the project made from the bundle; null when the
    // project makes none.
    virtual std::shared_ptr<NCDataSet> CreateDataset(DatasetComponents* pComponents, bool bFlag, int iNumber)
    {
        (void)pComponents;
        (void)bFlag;
        (void)iNumber;
        return nullptr;
    }
    // Stores the project-level streams; false when nothing was stored.
    virtual bool Save() const { return false; }
    // Stores the filter that made the dataset; false when it was not stored.
    virtual bool SaveSpectralModel(const std::shared_ptr<const SpectralModel>& pFilter,
                                   const std::shared_ptr<const NCDataSet>& pDataSet)
    {
        (void)pFilter;
        (void)pDataSet;
        return false;
    }
};
