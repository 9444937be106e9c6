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
// the user told. The release-12 batch-level projects given are rebuilt
// inside the project: a batch-level dataset from the recipe the phase
// models kept, filled with the old project's first dataset, and each of
// its models made again on it and fitted like the old one.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class ModelInfo;
#include "nc/dataset/CreateBatchLevelInfo.h"

class NCDataContainerBase;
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

    // One phase model's recipe record for one batch-level project.
    struct ConvertBatchLevelInfo
    {
        CreateBatchLevelInfo mCreateInfo;
        int miModel = 0;
        std::string mstrProjectName;
    };

private:
    using VariableMap = std::map<unsigned int, unsigned int>;

    void UpdateDatasetsAndFilters(NCProgress* pProgress);
    // Moves the batch conditions of the dataset's batch information into a
    // new batch-condition dataset; false when it holds none.
    bool CreateBatchConditionDatasets(NCDataSet& rDataSet);
    // B: the number of batch-level projects the models list.
    void RecreateAllModels(NCProgress* pProgress, int B);
    // Saves the workset as the model of its number (the old model goes only
    // when the new one is written) and fits it like the old one.
    void SaveModel(const std::shared_ptr<WorksetSpec>& pWorkset, NCProgress* pProgress, const ModelInfo& rOld,
                   bool bFitted);
    std::shared_ptr<NCProject> FindBatchLevelProject(std::uint32_t uID) const;
    void ReCreateBatchLevelDatasets(std::uint32_t uID, const std::vector<ConvertBatchLevelInfo>& records,
                                    NCProgress* pProgress);
    void CreateBatchLevelModels(std::uint32_t uID, const std::shared_ptr<NCDataSet>& pNew, NCProgress* pProgress);
    void CreateBLWorkset(const NCDataSet& rNew, NCProject& rOld, int iModel, NCProgress* pProgress, VariableMap& rMap);
    // Maps the old project's variables exported by the model (its auxiliary
    // data) onto those of the new hierarchical dataset, while kind and
    // component agree.
    void MapBLHierarchicalVars(const NCProject& rOld, const NCDataContainerBase& rExport, int iOldModel,
                               VariableMap& rMap) const;

    NCProject& mrProject;
    std::vector<std::shared_ptr<NCProject>> mvecBatchLevelProjects;
};
