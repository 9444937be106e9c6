// NCDataSetInfo: the light summary of one dataset (size, number, name, type,
// source, its observations and variables, the identifier series it shows and
// its batch and phase information) without its values. A project keeps one
// per dataset in the stream "ncdsinfo<number>", so that it can list and
// describe its datasets without loading them. The summary answers the
// data-container interface; what it lacks (observations or variables of a
// summary read from an older stream) it fills from the dataset on demand.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "dvstream/UStream.h"
#include "nc/dataset/BatchInfo.h"
#include "nc/dataset/DataContainerBase.h"

class NCDataSet;

class NCDataSetInfo : public UStreamBase, public NCDataContainerBase
{
    DV_USTREAMABLE_VERSIONED(UStreamBase)

public:
    // An empty summary of the project, to be read from its stream.
    explicit NCDataSetInfo(const std::shared_ptr<DatasetProjectServices>& project);
    // The summary of a dataset, filled by Update.
    explicit NCDataSetInfo(const std::shared_ptr<const NCDataSet>& dataset);
    // Copies every member; the observation infos stay the project's, the
    // batch and phase information are shared with the copied summary.
    NCDataSetInfo(const NCDataSetInfo& other);
    NCDataSetInfo& operator=(const NCDataSetInfo&) = delete;
    ~NCDataSetInfo() override;

    // Refreshes every member from the dataset.
    void Update(const std::shared_ptr<const NCDataSet>& dataset);

    // ---- data-container interface -----------------------------------------------------------
    int GetNumber() const override { return miNumber; }
    int GetDataType() const override { return miDataType; }
    std::string GetName() const override { return mstrName; }
    std::string GetSpectralIDName() const override { return mstrSpectralIDName; }
    const ObservationInfoVector& GetObservationInfoVector() const override;
    NCIntegralVector<unsigned int, 0u> GetVarIDs() const override;
    const std::vector<int>& GetUsedObsAliases() const override { return mvecUsedObsAliases; }
    const std::vector<int>& GetUsedVarAliases() const override { return mvecUsedVarAliases; }
    // The empty text for a row outside 1..number of observations.
    const std::string& GetObservationID(int row, int series) const override;
    // The empty text when the project is gone or does not know the variable.
    const std::string& GetVariableID(int column, int series) const override;
    std::shared_ptr<const BatchInfoVector> GetBatchInfoVector() const override;
    std::shared_ptr<const ClassInfoVector> GetPhaseInfoVector() const;

    // ---- the stored counts, read without consulting the dataset -------------------------------
    int GetNumObservations() const noexcept { return miNumObservations; }
    int GetNumVariables() const noexcept { return miNumVariables; }
    int GetNumYVariables() const noexcept { return miNumYVariables; }
    int GetDatasetVersion() const noexcept { return miDatasetVersion; }
    unsigned int GetSourceID() const noexcept { return muSourceID; }

    // True when the two differ in size, number, name, type, source, shown
    // series or dataset version (the infos, identifiers, Y count, spectral
    // name and batch information are not compared).
    bool operator!=(const NCDataSetInfo& other) const;

    // ---- the project's summary streams ------------------------------------------------------
    // "ncdsinfo" followed by the dataset number.
    static std::string GetStreamName(int iNumber);
    // Writes the summary to its stream in the project's source; false when
    // the project has no source or the write fails.
    static bool Store(DatasetProjectServices& project, NCDataSetInfo& info);
    // The summary of dataset iNumber read from its stream; null when the
    // project has no source, the stream does not exist or cannot be read.
    static std::shared_ptr<NCDataSetInfo> Load(const std::shared_ptr<DatasetProjectServices>& project, int iNumber);
    // The summaries of every dataset of the project's list, in list order,
    // from the project's kept summaries or else from their streams; a dataset
    // whose summary is unavailable is left out. No dataset is loaded.
    static std::vector<std::shared_ptr<const NCDataContainerBase>>
    ListDataSets(const std::shared_ptr<DatasetProjectServices>& project);

private:
    bool ReadStreamDirectory(std::istream& is);
    // Refreshes the summary from the project's dataset when bNeeded, the
    // project is alive and still holds the dataset.
    void FillFromDataSet(bool bNeeded) const;

    // Filled on demand from const accessors, hence mutable.
    mutable std::int32_t miNumObservations = 0;
    mutable std::int32_t miNumVariables = 0;
    mutable std::int32_t miNumber = 0;
    mutable std::string mstrName;
    mutable std::int32_t miNumYVariables = 0;
    mutable std::int32_t miDataType = eRegular;
    mutable std::string mstrSpectralIDName;
    mutable std::int32_t miDatasetVersion = 0;
    mutable unsigned int muSourceID = UNIQUEID_UNKNOWN;
    mutable ObservationInfoVector mvecObservationInfos;
    mutable NCIntegralVector<unsigned int, 0u> mVarIDs;
    mutable std::vector<int> mvecUsedObsAliases{1};
    mutable std::vector<int> mvecUsedVarAliases{1};
    mutable std::shared_ptr<BatchInfoVector> mpBatchInfoVector;
    mutable std::shared_ptr<ClassInfoVector> mpPhaseInfoVector;
};
