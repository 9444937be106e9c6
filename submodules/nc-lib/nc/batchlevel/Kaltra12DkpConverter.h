// Brings a project written by release 12 up to the current form, in place:
// every dataset of a batch project gets the batch flag, the filter of a
// filtered project is stored with its first dataset, the batch conditions
// kept in each batch dataset's batch information move into a "BC_<name>"
// dataset of one row per batch, every batch gets its batch-level
// observation "$<batch>", the active prediction set is stored in the
// current form and the identifier series get their numeric state again.
// Saving the project file afterwards is the host's business.
//
// With models recreated, every model is saved again under its own number
// from a copy of its workset over the first dataset (models that shared a
// data container share one again, class models a new mother workset) and
// fitted to the components it had; hierarchical top models are deleted and
// the user told. Rebuilding the release-12 batch-level projects as
// batch-level datasets is refused before anything changes.
#pragma once

#include <memory>
#include <vector>

class ModelInfo;
class NCDataSet;
class NCProgress;
class NCProject;
class WorksetSpec;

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
    void RecreateAllModels(NCProgress* pProgress);
    // Saves the workset as the model of its number (the old model goes only
    // when the new one is written) and fits it like the old one.
    void SaveModel(const std::shared_ptr<WorksetSpec>& pWorkset, NCProgress* pProgress, const ModelInfo& rOld,
                   bool bFitted);

    NCProject& mrProject;
    std::vector<std::shared_ptr<NCProject>> mvecBatchLevelProjects;
};
