// PreparePredictions: completes prediction data with every derived input a
// model's source datasets hold before the model's preprocessing pipe loads
// them. Static functions only.
//
// The derived inputs are a table of kinds, each with one preparation:
// generated variables (formula columns, made first), then the first of
// spectral (filter outputs), hierarchical (a base model's results),
// discriminant (PLS-DA class columns) and batch level (the phase models'
// batch-level columns) that the dataset holds.
//
// The project core calls PrepareForModel once per model it predicts, holding
// the data's recursive lock. Nothing is left silently unfilled: an input
// that cannot be made is an error.
#pragma once

#include <memory>
#include <set>

#include "nc/project/PredictionCache.h"

class ModelInfo;
class ModelProject;
class NCDataContainerBase;
class NCFullDataContainerBase;
class PredictionData;
class PredictionDataSource;

class PreparePredictions
{
public:
    PreparePredictions() = delete;

    // Completes pData for the model. rpBatchData (one row per batch, selector
    // {-1} only) is replaced by the phase-iteration data when the model uses
    // particular phase iterations.
    static void PrepareForModel(PredictionData& rData, const ModelInfo& rModel, const ModelProject& rProject,
                                std::shared_ptr<PredictionData>& rpBatchData, int iPhase,
                                const PredictionCachePtr& pCache);
    // The inputs of one source dataset of the model.
    static void TransformForPredictions(PredictionData& rData, const std::shared_ptr<PredictionData>& pBatchData,
                                        const std::shared_ptr<PredictionData>& pPhaseIterationData,
                                        const NCDataContainerBase& rDataset, const ModelProject& rProject, int iPhase,
                                        const PredictionCachePtr& pCache);
    // Tells the user once per project that the data hold phase iterations
    // the model does not use. Projects are known by their address for the
    // rest of the process: a project opened at an address a told project
    // had is not told again.
    static void WarnAboutUnusedPhaseIterations(const NCDataContainerBase& rContainer, const PredictionData& rData);

    // The base model's results as input columns of the target; false when
    // the base model yields no predictions (nothing changes then).
    static bool AddHierarchical(PredictionData& rTarget, PredictionData& rSource,
                                const std::shared_ptr<PredictionData>& pPhaseIterationData, const ModelInfo& rBase,
                                const ModelProject& rProject, const PredictionCachePtr& pCache);
    // The stored filter of a filtered dataset applied to the data (to the
    // batch data when its source is batch-level), after the filters of its
    // source datasets. When the data lack a variable it reads, the filter
    // tells the user which and adds nothing; preparation goes on.
    static void ApplyFilter(PredictionData& rData, const std::shared_ptr<PredictionData>& pBatchData,
                            const std::shared_ptr<PredictionData>& pPhaseIterationData,
                            const NCDataContainerBase& rDataset, const ModelProject& rProject, int iPhase,
                            const PredictionCachePtr& pCache);
    // The class-membership columns of a discriminant model.
    static void AddPLSDAData(PredictionData& rData, const ModelInfo& rModel, const ModelProject& rProject);

    // Whether the data now hold the dataset's columns: true for a dataset that
    // is not derived; for a filter output, whether its stored filter (after
    // those of its source datasets) found every variable it reads.
    static bool PreprocessAsDataset(PredictionDataSource& rData, const NCDataContainerBase& rDataset,
                                    const ModelProject& rProject);
    // The container as prediction data shaped to the dataset's variables;
    // empty when that cannot be done.
    static std::shared_ptr<PredictionDataSource> PreprocessAsDataset(const NCFullDataContainerBase& rContainer,
                                                                     const NCDataContainerBase& rDataset,
                                                                     const std::shared_ptr<ModelProject>& pProject);
};
