// Leaving batches out of a batch-level model: the batch evolution models are
// copied without those batches, each batch-level dataset of the model is made
// again from the copies under "<name>[reduced]", and a new workset over the
// reduced datasets (and the model's batch-condition datasets, without the
// left-out batches) is saved. Existing models and datasets are not changed;
// what was made before an error stays in the project.
#pragma once

#include <list>
#include <memory>
#include <string>

class NCProject;

// Copies the batch evolution model (its whole group for a phase model) with
// the named batches (case ignored) excluded and saves the copies; the
// numbers of the new models, in creation order. NCError "Unable to create
// models." when a save fails.
std::list<int> ExcludeBatches(int iModel, const std::list<std::string>& batches,
                              const std::shared_ptr<NCProject>& pProject);

class UpdateBatchLevel
{
public:
    UpdateBatchLevel() = delete;
    // False when the model has no batch-level dataset with source models;
    // true once the reduced chain is built and its workset handed to the
    // workset creator. With batch conditions the rows of the named batches
    // are left out of the workset, names compared without case as for the
    // batch evolution models, so that a batch is never dropped from the
    // models but kept in the rows. NCError when two or fewer observations
    // would remain (found before anything is made).
    static bool Update(const std::list<std::string>& batches, const std::shared_ptr<NCProject>& pProject, int iModel);
};
