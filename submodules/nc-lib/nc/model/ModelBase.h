// The interfaces every fitted model and every prediction object answers, and
// the two narrow interfaces through which the project reaches a model.
//
// Error convention of the model layer: a user-caused failure (no workset, a
// fitted model asked to change what only an unfitted one may, a result that
// cannot be formed from the data) is an NCError of level 2 with a fixed text;
// a broken internal invariant is an NCInternalError or a failed precondition;
// a statistic that cannot be formed is the missing value -99, never an
// exception; a stream read that fails returns false.
//
// The project owns models through shared references; a model keeps a weak
// reference to its project and takes a strong one for the length of a call.
// A model's Y side is reached only through GetPredictiveModel(): code that
// needs Y results tests for an empty result instead of asking the model kind.
#pragma once

#include <memory>
#include <vector>

#include "nc/dataset/VarObsInfo.h"
#include "nc/mat/DataMatrix.h"
#include "nc/mat/IntegralVector.h"
#include "nc/model/TriState.h"
#include "nc/util/MissingValue.h"

class BatchAligner;
class ColumnTerms;
class CompoundDataset;
class DatasetComponents;
class MatrixCache;
class ModelInfo;
class ModelProject;
class NCDataContainerBase;
class NCModelOptions;
class NCProgress;
class PredictiveModel;

// What fitted models and predictions share: their rows, components, terms
// and scores.
class ModelPredictionBase
{
public:
    virtual ~ModelPredictionBase() = default;

    // The observation descriptors of the rows, in row order.
    virtual const ObservationInfoVector& GetObservationInfoVector() const = 0;
    // A strong reference to the project; fails when it is gone.
    virtual std::shared_ptr<ModelProject> GetProject() const = 0;
    virtual int SizeObservations() const = 0;
    // The number of components A in use.
    virtual int GetComponents() const = 0;
    virtual int SizeXTerms() const = 0;
    virtual const ColumnTerms* GetXTerms() const = 0;
    virtual int GetModelNumber() const = 0;
    // Scores, one row per component, one column per observation.
    virtual NCDataMatrix<float> GetT() const = 0;
    virtual int SizeYTerms() const { return 0; }
    virtual const ColumnTerms* GetYTerms() const { return nullptr; }
    // Every class with Y overrides it; asking a model without Y is a
    // programming error.
    virtual NCDataMatrix<float> GetYVariables(bool bUnscaled, bool bBackTransformed) const;
    virtual const BatchAligner* GetBatchAligner() const { return nullptr; }
    virtual NCDataVector<float> GetBatchYVarTreated() const { return {}; }

protected:
    ModelPredictionBase() = default;
    ModelPredictionBase(const ModelPredictionBase&) = default;
    ModelPredictionBase& operator=(const ModelPredictionBase&) = default;
};

// Builds the dataset of a hierarchical base model (the project's only view of
// that operation).
class NCProjectBaseProjectionModelAccess
{
public:
    virtual ~NCProjectBaseProjectionModelAccess() = default;
    // A new DatasetComponents owned by the caller, or null for parts 0.
    virtual DatasetComponents* SetHierarchicalBaseModel(std::shared_ptr<CompoundDataset> pSource, int iParts) = 0;
};

// Sets the observation cross-validation groups (the cross-validation set-up's
// only view of a model).
class CVGroups_ProjectionModelAccess
{
public:
    virtual ~CVGroups_ProjectionModelAccess() = default;
    virtual void SetObservationCVGroups(const NCIntegralVector<int, NCMissing::kMisInt>* pGroups, int iRounds) = 0;
};

// Every fitted model.
class ModelBase : public ModelPredictionBase,
                  public NCProjectBaseProjectionModelAccess,
                  public CVGroups_ProjectionModelAccess
{
public:
    virtual void SetZeroComponentModel() = 0;
    // The data container of the model's workset, from the project.
    virtual std::shared_ptr<const NCDataContainerBase> GetModelDataContainer() const = 0;
    virtual const NCModelOptions& GetModelOptions() const = 0;
    virtual void SetModelOptions(const NCModelOptions* pOptions) = 0;
    virtual void AutoFit(NCProgress* pProgress) = 0;
    // Cross-validation rounds, 0 when the model is not cross-validated.
    virtual int GetCVRounds() const = 0;
    // The 0-based cross-validation group of every observation.
    virtual NCIntegralVector<int, NCMissing::kMisInt> GetObservationCVGroupsVector() const = 0;
    // Loads the preprocessed workset data and prepares for fitting.
    virtual void LoadWSData() = 0;
    // Drops every result the model keeps in any of its caches, so that each
    // is formed anew (after a fit, a clear or options that differ).
    virtual void ClearCache() const = 0;
    // The cache the model keeps the result tables it hands out in (emptied
    // by ClearCache); null for a model that forms them on every call.
    virtual MatrixCache* KeptTablesCache() const { return nullptr; }
    virtual const UStreamBase& GetUstream() const = 0;
    virtual UStreamBase& GetUstream() = 0;
    // The class of every observation, or null.
    virtual const NCIntegralVector<int, NCMissing::kMisInt>* GetClasses() const = 0;
    virtual std::shared_ptr<PredictiveModel> GetPredictiveModel() { return {}; }
    virtual std::shared_ptr<const PredictiveModel> GetPredictiveModel() const { return {}; }
    virtual NCDataMatrix<float> GetXVariables(bool bUnscaled, bool bBackTransformed, TriState::State eScale,
                                              TriState::State eReconstruct) const = 0;
    // Fills the descriptor entries only this kind of model knows (orthogonal
    // counts and sums of squares of OPLS and O2PLS models, the block counts
    // of MOCA models); called last by ModelInfo::UpdateModelInfo, after the
    // entries every projection model shares.
    virtual void UpdateModelInfoEntries(ModelInfo& rInfo) const { (void)rInfo; }

protected:
    // Writes the whole model into its model stream of the project, whole or
    // not at all: a write that fails leaves the record it would replace (or,
    // when that cannot be put back either, no record). No project, no stream
    // or a failed write throws "Could not save the model.".
    void StoreModelStream() const;
};
