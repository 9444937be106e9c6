// The builder of batch-level datasets (one observation per batch, or per
// phase run when the recipe holds one phase model) and of the batch-level
// rows of prediction sets.
//
// 1. A builder serves one build on one thread: construct, call Execute (or
//    ExecutePredictionSet) once, destroy. The recipe given to the recipe
//    constructor must outlive the builder; Execute removes from it the
//    components whose variables already exist.
// 2. Rows are fixed once by AddBatches; every column builder appends its
//    columns at the right end and exactly one variable info per column.
// 3. The members marked "current model" describe the phase model whose
//    components are being built; CacheModelData fills them for each model.
// 4. Errors are exceptions: NCError (level 2) for what a user can meet,
//    NCInternalError for broken invariants, CancelException for a cancel.
//    Before the dataset is created the project is unchanged.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "nc/batchlevel/CreateBatchLevelComponents.h"
#include "nc/dataset/VarObsInfo.h"
#include "nc/dataset/VariableInfo.h"
#include "nc/mat/DataMatrix.h"
#include "nc/mat/DataVector.h"
#include "nc/mat/IntegralVector.h"
#include "nc/project/PredictionCache.h"
#include "nc/util/MissingValue.h"

class BatchInfoVector;
class DatasetComponents;
class ModelInfo;
class ModelPredictionBase;
class NCDataContainerBase;
class NCDataSet;
class NCFullDataContainerBase;
class NCProgress;
class NCProject;
class PredictionData;

class CreateBatchLevel
{
public:
    using ModelPredictionBasePtr = std::shared_ptr<const ModelPredictionBase>;
    using VariableInfos = std::vector<std::unique_ptr<VariableInfo>>;
    using ObservationInfos = std::vector<std::unique_ptr<ObservationInfo>>;
    using AdditionalBatches = std::vector<std::pair<std::shared_ptr<const NCDataSetInfo>, std::set<std::string>>>;

    // Recipe constructor: the recipe names at least one model.
    CreateBatchLevel(NCProject& rProject, CreateBatchLevelComponents& rComponents);
    // Prediction constructor: reproduces the variables of the batch-level
    // dataset the info describes from its source phase models. NCError "The
    // batch level source models are no longer valid." without any.
    CreateBatchLevel(NCProject& rProject, const NCDataContainerBase& rDatasetInfo, PredictionCachePtr pCache);
    CreateBatchLevel(const CreateBatchLevel&) = delete;
    CreateBatchLevel& operator=(const CreateBatchLevel&) = delete;
    virtual ~CreateBatchLevel();

    // ---- dataset creation ------------------------------------------------------------------------
    // Creates, links and saves the batch-level dataset (one per phase model
    // when the project has phase iterations and the recipe several models).
    // The progress handle may be null.
    std::vector<std::shared_ptr<NCDataSet>> Execute(NCProgress* pProgress);
    // One complement dataset per pair, from the batches no phase model uses.
    static std::vector<std::shared_ptr<NCDataSet>> CreateAdditionalDatasets(const AdditionalBatches& rPairs, int iModel,
                                                                            NCProject& rProject, NCProgress* pProgress);
    // Column order of one model's components: duration, end points, scores
    // (by component), variables (non-extra first, then by identifier),
    // summaries (by mask, then identifier). InvalidOperationException for
    // other kinds; NCInternalError for duplicates.
    static void ReOrderInKALTRA14CompatibelOrder(std::vector<BatchLevelComponent>& rComponents,
                                                 const std::set<unsigned int>& extra);
    // 1-based positions of the infos whose primary name a project variable
    // already has (case ignored).
    NCIntegralVector<int, NCMissing::kMisInt> GetExistingVariables(const VariableInfos& rInfos) const;
    void SetLogText(const std::shared_ptr<NCDataSet>& pDataset) const;

    // ---- prediction sets -------------------------------------------------------------------------
    // Appends the batch-level columns to rOut (and to the phase-iteration
    // data when given). False only for a recipe without models; a failure
    // is told to the user and leaves both data unchanged.
    bool ExecutePredictionSet(const PredictionData& rIn, PredictionData& rOut,
                              const std::shared_ptr<PredictionData>& pPhaseIterationData);
    // The batch-level rows of the data into rComponents.
    void ExecutePredictionSet(const NCFullDataContainerBase& rData, DatasetComponents& rComponents,
                              NCProgress* pProgress);

    // ---- set-up ----------------------------------------------------------------------------------
    // A clone of the stored dataset's info of that kind for the current
    // model, or null; see the prediction constructor.
    std::unique_ptr<VariableInfo> FindVariableInfo(int eType, int iContext, float fMaturity, unsigned int uSource);
    std::set<int> SetupObsAliases(const NCDataContainerBase& rContainer) const;
    // Positions among rToConvert of the observations the model left out of
    // batches it uses.
    NCIntegralVector<int, NCMissing::kMisInt>
    FindExcludedObservations(const ObservationInfoVector& rToConvert,
                             const ObservationInfoVector& rModelObservations) const;
    void InitDatasetComponents(DatasetComponents& rComponents, const std::set<int>& obsAliases) const;

    // ---- columns ---------------------------------------------------------------------------------
    void CacheModelData(const ModelPredictionBasePtr& pP, const NCIntegralVector<unsigned int, 0u>& varIDs,
                        const std::shared_ptr<const BatchInfoVector>& pBatches, const NCBatchModel& rModel,
                        const NCIntegralVector<int, NCMissing::kMisInt>& leaveOut);
    void AddBatches(const ModelPredictionBasePtr& pP, NCDataMatrix<float>* pData, ObservationInfos* pObservations,
                    const std::set<int>& obsAliases, const NCDataContainerBase& rContainer, bool bFromModels);
    void AddScores(NCDataMatrix<float>& rData, VariableInfos& rInfos, const ModelPredictionBasePtr& pP, int iComponent,
                   const NCBatchModel& rModel);
    void AddVariables(NCDataMatrix<float>& rData, VariableInfos& rInfos, const ModelPredictionBasePtr& pP,
                      unsigned int uVarID, const NCBatchModel& rModel, const NCFullDataContainerBase& rContainer);
    void AddSummary(NCDataMatrix<float>& rData, VariableInfos& rInfos, const ModelPredictionBasePtr& pP, int iMask,
                    unsigned int uVarID, const NCBatchModel& rModel, const NCFullDataContainerBase& rContainer);
    void AddDuration(const ModelPredictionBasePtr& pP, NCDataMatrix<float>& rData, VariableInfos& rInfos);
    void AddEndPoint(NCDataMatrix<float>& rData, VariableInfos& rInfos, const ModelPredictionBasePtr& pP,
                     const NCIntegralVector<unsigned int, 0u>& varIDs, const ObservationInfoVector& rObservations,
                     const NCDataMatrix<float>& rValues, const NCDataVector<float>* pMaturity);
    // The variable's values, one per observation of the model or
    // predictions; empty when it cannot be found (InvalidArgument with
    // bFullData when the model's full data lack it).
    std::optional<NCDataVector<float>> GetVariable(unsigned int uVarID, const NCFullDataContainerBase& rContainer,
                                                   const ModelPredictionBasePtr& pP, int iModel, bool bFullData);

    // Layout of the rows: one model gives one row per phase run.
    bool IsSingleModelLayout() const { return mrComponents.mModelsVec.size() == 1; }
    void SetUseAverageBatch(bool b) { mbUseAverageBatch = b; }

private:
    // What an end point reads besides the model or predictions.
    struct EndPointData
    {
        const NCIntegralVector<unsigned int, 0u>& mrVarIDs;
        const ObservationInfoVector& mrObservations;
        const NCDataMatrix<float>& mrValues;
        const NCDataVector<float>* mpMaturity;
    };
    // The columns of one recipe component.
    void AddComponent(const BatchLevelComponent& c, NCDataMatrix<float>& rData, VariableInfos& rInfos,
                      const ModelPredictionBasePtr& pP, const NCBatchModel& rModel,
                      const NCFullDataContainerBase& rSource, const EndPointData& endPoint);
    // The info of a duration or end-point column (a new one is left out of
    // models when the column is constant).
    void AppendPhaseInfo(const NCDataMatrix<float>& rData, VariableInfos& rInfos, int iColumn, int eType,
                         const char* szPrefix, const char* szSeries4);
    // Observations of P (1-based, inclusive) that make one value, and the row they fill.
    struct Segment
    {
        int miRow;
        int miFirst;
        int miLast;
    };
    std::vector<Segment> Segments(const ModelPredictionBasePtr& pP) const;
    bool IsFilled(const ModelPredictionBasePtr& pP, const Segment& s, int iBit) const;
    bool UsesAverageBatch() const { return !IsSingleModelLayout() && mbUseAverageBatch && mvecMissingRows.Size() > 0; }
    NCDataMatrix<float> AlignSegments(const ModelPredictionBasePtr& pP, const NCBatchModel& rModel,
                                      const NCDataVector<float>& values, const std::vector<Segment>& segments) const;
    std::unique_ptr<VariableInfo> NewVariableInfo(const std::string& strPrimary, const std::string& strSeries3,
                                                  const std::string& strSeries4, const VariableInfo* pSource, int eType,
                                                  int iContext, float fMaturity);
    std::string PrimaryName(const std::string& strName) const;
    // The secondary variable identifier series of the source data that the
    // recipe's new variables carry.
    int RecipeVarAliases() const;
    void ExecuteOneModel(size_t i, DatasetComponents& rComponents, const NCFullDataContainerBase& rContainer,
                         const std::set<unsigned int>& extra, NCProgress* pProgress);
    std::vector<std::shared_ptr<NCDataSet>> ExecutePerPhase(NCProgress* pProgress);
    const NCDataMatrix<float>& ContainerData(const NCFullDataContainerBase& rContainer);

    NCProject& mrProject;
    int miBatchLevelDatasetNumber = -1;
    std::shared_ptr<const NCFullDataContainerBase> mpDataContainer;
    NCIntegralVector<int, NCMissing::kMisInt> mvecBatchIndexes;
    int miNumVarAliases = 0;
    std::unique_ptr<CreateBatchLevelComponents> mpOwnedComponents;
    CreateBatchLevelComponents& mrComponents;
    std::shared_ptr<const ModelInfo> mpModelInfo;                              // current model
    std::vector<std::unique_ptr<VariableInfo>> mvecExistingVars;               // current model (prediction road)
    int miVarSearchStart = 0;                                                  // current model
    std::unique_ptr<NCIntegralVector<int, NCMissing::kMisInt>> mpBatchLengths; // current model
    NCIntegralVector<int, NCMissing::kMisInt> mvecModelBatchIndexes;           // current model
    NCIntegralVector<int, NCMissing::kMisInt> mvecMissingRows;                 // current model
    bool mbUseAverageBatch = false;
    std::string mstrPhaseName;                                                    // current model
    const NCDataVector<float>* mpTimeMaturityVector = nullptr;                    // current model
    NCDataMatrix<float> mModelXData;                                              // current model
    std::unique_ptr<NCIntegralVector<int, NCMissing::kMisInt>> mpBatchBeginnings; // current model
    std::unique_ptr<NCIntegralVector<int, NCMissing::kMisInt>> mpPhaseBeginnings; // current model
    const PredictionData* mpPredictionData = nullptr;
    PredictionCachePtr mpPredictionCache;
    std::map<unsigned int, int> mmapVarColumn;  // current model
    std::map<unsigned int, int> mmapXTermIndex; // current model
    // The values of the last container read whole, by container.
    const NCFullDataContainerBase* mpCachedContainer = nullptr;
    NCDataMatrix<float> mCachedContainerData;
};
