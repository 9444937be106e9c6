// Brings a project written by release 12 up to the current form, in place:
// every dataset of a batch project gets the batch flag, the filter of a
// filtered project is stored with its first dataset, the batch conditions
// kept in each batch dataset's batch information move into a "BC_<name>"
// dataset of one row per batch, every batch gets its batch-level
// observation "$<batch>", the active prediction set is stored in the
// current form and the identifier series get their numeric state again.
// Saving the project file afterwards is the host's business.
//
// Recreating the models (and the release-12 batch-level projects as
// batch-level datasets) is refused before anything changes.
#pragma once

#include <memory>
#include <vector>

class NCDataSet;
class NCProgress;
class NCProject;

class Kaltra12DkpConverter
{
public:
    Kaltra12DkpConverter(NCProject& rProject, std::vector<std::shared_ptr<NCProject>> batchLevelProjects);

    // Converts the project; the progress may be null. CancelException when
    // the user cancels.
    void Execute(NCProgress* pProgress, bool bRecreateModels);

private:
    void UpdateDatasetsAndFilters(NCProgress* pProgress);
    // Moves the batch conditions of the dataset's batch information into a
    // new batch-condition dataset; false when it holds none.
    bool CreateBatchConditionDatasets(NCDataSet& rDataSet);

    NCProject& mrProject;
    std::vector<std::shared_ptr<NCProject>> mvecBatchLevelProjects;
};
