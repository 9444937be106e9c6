// The services a project is handed when it is made: the behaviour of the
// layers above the store that the store and the formula language call, the
// way a model is handed the project it belongs to (ModelProject).
//
// 1. The set is fixed for the life of the project: NCProject::Create takes it
//    and nothing replaces it later.
// 2. Every service is optional. A project made without one refuses the calls
//    that need it with an error that names what this project cannot do;
//    nothing else changes.
// 3. Services are shared, read-only objects: one set may serve many projects
//    on many threads.
// Whoever makes projects for a whole program hands the full set
// (FullProjectServices in nc/results).
#pragma once

#include <memory>
#include <vector>

class BatchLevelComponent;
class GenVarModelReader;
class ModelInfo;
class NCProject;
class PredictionEngine;

// The expansion of the shorthand batch-level recipe records of project
// files of version 8 or lower, which the batch-level builder knows.
class OldRecipeUpgrade
{
public:
    virtual ~OldRecipeUpgrade() = default;
    // Replaces the record's components by their expanded form for the model
    // rInfo describes.
    virtual void Expand(std::vector<BatchLevelComponent>& rComponents, const ModelInfo& rInfo,
                        const NCProject& rProject) const = 0;
};

struct NCProjectServices
{
    // The predictions of new observations and the prediction sets
    // (PredictionEngine.h).
    std::shared_ptr<const PredictionEngine> mpPredictionEngine;
    // The formula language's reader of model vectors.
    std::shared_ptr<const GenVarModelReader> mpFormulaModelReader;
    // The upgrade of old batch-level recipes, needed to open files of
    // version 8 or lower that hold batch-level datasets.
    std::shared_ptr<const OldRecipeUpgrade> mpOldRecipeUpgrade;
};
