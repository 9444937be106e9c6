// The workset: which data a model uses.
//
// Invariants:
//  1. A workset draws on one compound data container, which both blocks
//     hold; its terms are owned by the two blocks.
//  2. One index space addresses the terms: 1 .. SizeX() are the X terms in
//     the X block's order, the following indexes the Y terms. Every
//     operation that takes or returns a workset index uses it.
//  3. The observation list holds ascending 1-based rows of the container;
//     the observation classes, when present, hold the class of container
//     row r at position r (0: no class, a negative number is a class too);
//     rows past a shorter list have no class, entries past the container
//     name no row.
//  4. A copy has the same identity (unique identifier, model number);
//     Clear draws a new identifier. Blocks, exclusions, trimming and the
//     class list are deep-copied; a shorter class list is extended with
//     class 0 to the container, a longer one is an internal error.
//  5. Both dataset signals reach every workset, which re-applies its model
//     number to its blocks (dropping their cached views).
//
// Errors: stream readers return false on damaged data (the stream errors of
// the framework are caught) and throw NCError for stored observation indexes
// that do not fit the container; violated invariants of the system itself
// are internal errors.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "dvstream/UStream.h"
#include "nc/mat/DataMatrix.h"
#include "nc/mat/IntegralVector.h"
#include "nc/mat/STRVEC.h"
#include "nc/workset/ScaleStruct.h"
#include "nc/workset/VarAndPhaseToWeightAndCenterMap.h"
#include "nc/workset/WSOptions.h"

class BatchAligner;
class BatchYVarTreatment;
class BlockData;
class BlockPipe;
class BlockSpec;
class ColumnTerm;
class ColumnTerms;
class DatasetProjectServices;
class DefaultCenterValues;
class ExcludeStruct;
class ExcludeValuesContainer;
class NCProgress;
class PSData;
class PSPipe;
class FullCompoundDataset;
class ModelTerm;
class NCVariables;
class TransformStruct;
class TrimPhasSpecs;
class TrimPhaseSpecsVector;

struct BlockE
{
    enum Block : std::int32_t
    {
        X = 0,
        Y = 1
    };
};

// The exclusion rules of a workset grouped by variable.
using VariableExcludeStructVecMap = std::map<unsigned int, std::vector<ExcludeStruct>>;

// One model build's record of the data checks: the remembered "to all"
// answers (-1 ask, 2 Yes to All, 4 No to All) and what became of the build.
struct CheckMisValContext
{
    bool mbChanged = false;
    int miRowAnswer = -1;
    int miColumnAnswer = -1;
    bool mbCancelled = false;
};

// What the workset comparison reads and replaces of a workset.
class WSSpecDiff_WorksetSpec_access
{
public:
    virtual ~WSSpecDiff_WorksetSpec_access() = default;
    virtual const std::map<PhaseAndVarID, ScaleStruct>& GetPhaseAndVarIDToScaleStructMap() const = 0;
    virtual void SetPhaseAndVarIDToScaleStructMap(std::map<PhaseAndVarID, ScaleStruct>& map) = 0;
};

class WorksetSpec : public UStreamBase,
                    public WSSpecDiff_WorksetSpec_access,
                    public std::enable_shared_from_this<WorksetSpec>
{
    DV_USTREAMABLE_VERSIONED(UStreamBase)
    // Replaces class names, excluded-batch names and phase trimmings when it
    // repeats an edit on another workset.
    friend class WSSpecDiff;

public:
    WorksetSpec(std::shared_ptr<const FullCompoundDataset> pContainer, const NCWSOptions* pOptions);
    WorksetSpec(const WorksetSpec& other);
    // The merged copy: X holds all terms of both blocks of other, Y is empty.
    WorksetSpec(const WorksetSpec& other, bool bMerged);
    WorksetSpec& operator=(const WorksetSpec& other);
    ~WorksetSpec() override;

    static std::shared_ptr<WorksetSpec> Create(std::shared_ptr<const FullCompoundDataset> pContainer,
                                               const NCWSOptions* pOptions);
    static std::shared_ptr<WorksetSpec> Create(const WorksetSpec& other);

    void swap(WorksetSpec& other) noexcept;
    void Clear();
    void SetDataContainer(std::shared_ptr<const FullCompoundDataset> pContainer);
    void Init();
    void OnBCDataSetVarObsChanged();
    std::shared_ptr<const FullCompoundDataset> GetDataContainer() const;
    std::shared_ptr<DatasetProjectServices> GetProject() const;

    // ---- identity and settings -------------------------------------------------------------
    unsigned int GetUniqueID() const noexcept { return muUniqueID; }
    int GetModelNumber() const noexcept { return miModelNumber; }
    // Gives the number to both blocks when it changes; an unchanged number
    // only re-applies it to the blocks.
    void SetModelNumber(int iModel);
    bool IsMotherWorkset() const noexcept { return mbMotherWorkset; }
    void SetMotherWorkset(bool b) noexcept { mbMotherWorkset = b; }
    int GetSessionNumber() const noexcept { return miSessionNumber; }
    void SetSessionNumber(int i) noexcept { miSessionNumber = i; }
    const NCWSOptions& GetOptions() const noexcept { return mOptions; }
    NCWSOptions& GetOptions() noexcept { return mOptions; }
    virtual const std::vector<std::string>& GetClasses() const { return mClassNames; }
    // Entry k names class k (k >= 1).
    void SetClassNames(std::vector<std::string> names) { mClassNames = std::move(names); }
    const std::vector<std::int32_t>& GetPhaseOrder() const noexcept { return mPhaseOrder; }
    void SetPhaseOrder(std::vector<std::int32_t> order) { mPhaseOrder = std::move(order); }
    const std::map<PhaseAndVarID, ScaleStruct>& GetPhaseAndVarIDToScaleStructMap() const override
    {
        return mPhaseScaleMap;
    }
    void SetPhaseAndVarIDToScaleStructMap(std::map<PhaseAndVarID, ScaleStruct>& map) override;

    // ---- blocks and their contents -------------------------------------------------------------
    const BlockSpec& GetXBlock() const { return *mpXBlock; }
    const BlockSpec& GetYBlock() const { return *mpYBlock; }
    BlockSpec& GetXBlock() { return *mpXBlock; }
    BlockSpec& GetYBlock() { return *mpYBlock; }
    const BlockSpec& GetBlockSpec(BlockE::Block e) const { return e == BlockE::Y ? *mpYBlock : *mpXBlock; }
    const ExcludeValuesContainer& GetExcludeValues() const { return *mpExcludeValues; }
    ExcludeValuesContainer& GetExcludeValues() { return *mpExcludeValues; }
    // The trim list; null reads as an empty list.
    const TrimPhaseSpecsVector* GetTrimPhaseSpecs() const { return mpTrimPhaseSpecs.get(); }
    TrimPhaseSpecsVector* GetTrimPhaseSpecs() { return mpTrimPhaseSpecs.get(); }
    const NCStringVector& GetExcludedBatches() const noexcept { return mExcludedBatches; }
    const NCIntVector& GetExcludedPhases() const noexcept { return mExcludedPhases; }
    const NCIntVector& GetObservations() const noexcept { return mObservations; }
    const NCIntVector* GetObsClasses() const noexcept { return mpObsClasses.get(); }
    const std::set<std::int32_t>& GetClassNums() const noexcept { return mClassNums; }

    // ---- sizes and indexes ---------------------------------------------------------------------
    int SizeTerms() const;
    int SizeX(int iClass = -1) const;
    int SizeY(int iClass = -1) const;
    int SizeModelTerms(BlockE::Block eBlock, int iClass) const;
    int SizeExpanded() const;
    int SizeSimpleTermsNonLagged() const;
    int SizeSimpleTermsXNonLagged() const;
    int SizeSimpleTermsLagged() const;
    int SizeYTermsSimpleLagged() const;
    int SizeObservations() const { return mObservations.Size(); }
    BlockE::Block GetBlock(int ix) const;
    const ModelTerm* GetModelTerm(int ix) const;
    const ScaleStruct* GetScale(int ix) const;
    const TransformStruct* GetTransform(int ix) const;
    int GetIndex(const ModelTerm* pTerm) const;
    int GetIndex(const ColumnTerm* pTerm) const;
    int GetIndex(const ColumnTerm* pTerm, int iStart) const;
    int GetSimpleNonLaggedTermIndex(int n) const;
    int TranslateIndexSimpleTermNonLaggedToModelTerm(int n) const;
    int TranslateIndexSimpleTermXNonLaggedToModelTerm(int n) const;
    int TranslateIndexSimpleTermLaggedToModelTerm(int n) const;
    int TranslateIndexExpandedToModelTerm(int n) const;
    int TranslateModelTermIndexToColumnTermIndex(int ix) const;
    std::vector<std::shared_ptr<const ModelTerm>> GetModelTerms(BlockE::Block eBlock, int iClass) const;
    int GetHighestScaleBlockNum() const;
    std::vector<std::set<std::int32_t>> GetXColumntermBlocks() const;
    // One column term per model term (its last expanded column), workset order.
    std::unique_ptr<ColumnTerms> GetColumnTerms(const NCVariables& variables) const;

    // ---- observations and data container ----------------------------------------------------
    // None: every observation of the container. Unlisted rows lose their class.
    void SetObservations(const NCIntVector* pObservations);
    NCIntVector GetObsToUse(int iClass, bool bDA) const;
    int GetNumberOfAliases() const;
    NCStringVector GetObservationNames(int iSeries) const;
    std::string GetObservationName(int i, int iSeries) const;
    // Points the workset at another container, carrying observations,
    // exclusions and classes over by unique identifier.
    void UpdateDataConteinerWithoutReset(std::shared_ptr<const FullCompoundDataset> pContainer);
    void NewUniqueID();
    void RemoveModelSpecificDatasets();
    void SetID(unsigned int uID, std::shared_ptr<const FullCompoundDataset> pContainer);

    // ---- term editing ---------------------------------------------------------------------------
    // Takes ownership of the term in every case; -1 when refused (the user is told).
    int AddTerm(ModelTerm* pTerm, BlockE::Block eBlock);
    bool RemoveTerm(int ix);
    int RemoveExpanded(int ix);
    void PrivateRemoveTerm(int ix);
    int SetBlock(int ix, BlockE::Block eBlock);
    bool SwitchXAndY();
    bool SetScale(int ix, const ScaleStruct* pScale);
    // Throws NCError for an invalid index, an expanded or a lagged term.
    void SetTransform(int ix, const TransformStruct* pTransform);
    std::vector<std::pair<std::int32_t, std::int32_t>> SetAutoTransform(bool bOn, const std::vector<int>* pIndexes);
    bool IsBlockScaled(int ix) const;
    int GetVariableBlockThatUsesBlockScalingBlock(int n) const;
    std::unique_ptr<std::vector<int>> FindExpandedTerms(const ModelTerm* pTerm) const;
    NCIntVector FindMatchingLaggedTerms(const ModelTerm* pTerm) const;
    void SetExcludeValuesContainer(const ExcludeValuesContainer* pContainer);
    ExcludeValuesContainer* GetExcludeValuesContainer() { return mpExcludeValues.get(); }
    // For a variable in the phase-scaled set: drops it from the set and every
    // entry of it, whatever the phase; any other variable keeps its entries.
    void RemovePhaseSpecificScaling(unsigned int uVarID);

    // ---- classes ------------------------------------------------------------------------------
    int GetOrCreateClass(const std::string& strName);
    std::string GetClassPhaseName(int n) const;
    // Replaces the observation classes by a copy of the vector, as given
    // (negative numbers and entries past the container's observations
    // included), and rebuilds the class numbers; null, empty or all zeros
    // removes them.
    void SetClasses(const NCIntVector* pClasses);
    // Gives dataset observation d (1-based, at most the container's count) the
    // class iClass (0 for none), with the same outcome as SetClasses of the
    // whole vector so changed, in time logarithmic in the number of classes.
    void SetObservationClass(int d, int iClass);
    std::set<int> GetUsedClassNums() const;
    bool SetClass(int iClass);
    int GetMaxClassNum() const;
    bool HasClassSpecificVariables() const;
    // Gives every expanded term of both blocks the classes its variables
    // allow and removes those no class allows; the number removed.
    int CheckExpandedClassTerms();

    // ---- defaults ------------------------------------------------------------------------------
    void MakeDefaultWorkset(bool bVariables);
    // The four switches of a model type: X only, Y only, X and Y merged, DA.
    void TranslateModelEnumToBools(int eType, bool& rbX, bool& rbY, bool& rbXY, bool& rbDA) const;

    // ---- pipe building -----------------------------------------------------------------------
    // The preprocessing pipe of a model type (and, into *ppData when given,
    // the preprocessed data of the workset's observations); empty when the
    // build failed or was refused, the user having been told. The build
    // changes the workset while it runs and restores what it added.
    std::shared_ptr<PSPipe> GetPipe(std::shared_ptr<PSData>* ppData, int iClass, int eType, bool bScale,
                                    bool bTransform, bool bNoBatchPreprocessing) const;
    std::shared_ptr<PSPipe> _GetPipe(std::shared_ptr<PSData>* ppData, int iClass, bool bXOnly, bool bYOnly, bool bScale,
                                     bool bTransform, bool bXAndY, bool bDA, bool bNoBatchPreprocessing,
                                     NCProgress* pProgress) const;
    std::shared_ptr<PSPipe> GenerateXYPipe(std::shared_ptr<PSData>* ppData, int iClass, bool bScale,
                                           bool bTransform) const;
    // The same with the data checks, rebuilding when they changed the workset.
    std::shared_ptr<PSPipe> GetPipeAndCheckMisVal(std::shared_ptr<PSData>* ppData, CheckMisValContext* pContext,
                                                  int iClass, int eType, bool bScale, bool bTransform,
                                                  bool bApplyChanges, bool bNoBatchPreprocessing,
                                                  NCProgress* pProgress);
    std::shared_ptr<PSPipe> _GetPipeAndCheckMisVal(std::shared_ptr<PSData>* ppData, CheckMisValContext* pContext,
                                                   int iClass, bool bXOnly, bool bYOnly, bool bScale, bool bTransform,
                                                   bool bXAndY, bool bDA, bool bApplyChanges,
                                                   bool bNoBatchPreprocessing, NCProgress* pProgress);
    // The checked PLS pipe of the class (or the first class in use).
    std::shared_ptr<PSPipe> GetDefaultPipe(std::shared_ptr<PSData>* ppData, bool* pbChanged, int iClass);

    // Adds to the block the missing unlagged terms of its lagged terms; the
    // terms added, or none.
    std::unique_ptr<std::vector<ModelTerm>> AddLaggedMothers(BlockSpec* pBlock) const;
    // Takes such terms out of the block and out of its block data.
    void RemoveModelTerms(const std::vector<ModelTerm>* pTerms, BlockSpec* pBlock, BlockData* pData) const;
    // Points the workset at a copy of its container without the columns of
    // the datasets made for one model (the observations stay).
    void RemoveModelSpecificColumns();

    // ---- batches and phases ---------------------------------------------------------------------
    // Rows are 1-based container rows; phase 0 means the whole batch.
    void InitBatchData();
    bool ExcludeBatch(int iBatch, int iPhase, int iFirstRow, int iLastRow);
    bool IncludeBatch(int iBatch, int iPhase, int iFirstRow, int iLastRow);
    bool TrimPhase(int iPhase, const TrimPhasSpecs* pSpecs, bool bExcludeWholePhase);
    bool ExcludePhase(int iPhase);
    bool IncludePhase(int iPhase);
    void TrimValuesInPhaseInBatch(int iPhase, int iBatch, bool bExcludeWhole, int iNumInBeg, int iNumInEnd,
                                  std::vector<int>& rList, int iSamplingRate, const NCIntVector& runs, int iMinRow,
                                  int iMaxRow) const;
    void TrimValuesInPhaseInBatchByValue(int iPhase, int iBatch, int iOperator, float fLimit1, float fLimit2,
                                         unsigned int uVarID, std::vector<int>& rList, const NCIntVector& runs,
                                         int iMinRow, int iMaxRow) const;
    static void ExcludeValuesBetween(std::vector<int>* pList, int iFrom, int iTo);
    int FindNextPhase(int iPhase, int iStart) const;
    int FindLastInPhase(int iPhase, int iStart) const;

    // ---- phase-specific scaling and batch alignment ------------------------------------------
    bool HasPhaseSpecificScaling(int ix) const;
    // The scaling of the term in the named phase; null without such a term.
    const ScaleStruct* GetScale(int ix, const char* szPhase) const;
    // Writes the scalings of phase number iPhase into the blocks' terms.
    void SetPhaseSpecificScaling(int iPhase) const;
    const BatchYVarTreatment* GetBatchYVarTreatment(unsigned int uVarID) const;
    void SetBatchYVarTreatment(unsigned int uVarID, const BatchYVarTreatment* pTreatment);
    const std::string& GetAlignByBatch(unsigned int uVarID) const;
    void SetAlignByBatch(const std::string& strBatch, unsigned int uVarID);
    void SetBatchAlignerOverride(const BatchAligner& aligner);
    const BatchAligner* GetBatchAlignerOverride() const { return mpBatchAlignerOverride.get(); }

    // ---- dynamic lags -------------------------------------------------------------------------
    // Makes the distance columns of speed-driven dynamic lags as a dataset of
    // the model and puts them in the container the blocks read.
    void CreateDynamicLagData() const;

    // ---- data checks --------------------------------------------------------------------------
    int CheckColumnMissingValuesAndVariance(const BlockData* pData, std::vector<const ColumnTerm*>& rToExclude,
                                            int& rAnswer, int iClass, const VariableExcludeStructVecMap* pExclusions,
                                            std::shared_ptr<WorksetSpec>& rClassWorkset, const BlockPipe* pPipe,
                                            BlockE::Block eBlock, NCProgress* pProgress) const;
    bool CheckRowMissingValues(const BlockData* pData, std::set<int>& rRowsToExclude, int& rAnswer,
                               const char* szBlockName, int iClass, const NCIntVector& observationsToUse) const;
    int CheckBlockDataValues(const BlockData* pXData, const BlockData* pYData,
                             std::shared_ptr<WorksetSpec>& rClassWorkset, bool bDA, int iClass,
                             const VariableExcludeStructVecMap* pExclusions, const BlockPipe* pXPipe,
                             const BlockPipe* pYPipe, CheckMisValContext* pContext, NCProgress* pProgress);
    bool DoSanityCheck(int iClass, bool bXOnly, bool bYOnly, bool bXAndY, bool bDA) const;

    // ---- frozen scaling --------------------------------------------------------------------------
    void SetFrozenWeightsAndCenter(const VarAndPhaseToWeightAndCenterMap& weights, bool bPercentOfMean,
                                   bool bInvertWeight);
    void GetTermWeightAndOffset(const ColumnTerm* pTerm, const VariableExcludeStructVecMap* pExclusions, float* pWeight,
                                float* pOffset, NCProgress* pProgress) const;
    bool ShouldSaveLocalCenteringDefaults(DefaultCenterValues& defaults, const BlockPipe* pXPipe,
                                          const BlockPipe* pYPipe, const NCIntVector& observationsToUse) const;

protected:
    // The observation list and the classes, for the observation operations.
    NCIntVector& Observations() noexcept { return mObservations; }
    void SetObsClassesRaw(std::unique_ptr<NCIntVector> p);

private:
    struct Connections;
    // The first and last container rows of a batch (or of one phase run of
    // it); false when the batch has no such rows.
    bool BatchRowRange(int iBatch, int iPhase, int& rFirst, int& rLast) const;
    NCIntVector PhaseRuns() const;
    void Construct(std::shared_ptr<const FullCompoundDataset> pContainer, const NCWSOptions& options);
    void CopyFrom(const WorksetSpec& other);
    void RebuildClassNums();
    void CheckStoredObservations() const;

    std::unique_ptr<Connections> mpConnections;
    std::vector<std::string> mClassNames;
    std::vector<std::int32_t> mPhaseOrder;
    std::unique_ptr<BlockSpec> mpXBlock;
    std::unique_ptr<BlockSpec> mpYBlock;
    std::unique_ptr<ExcludeValuesContainer> mpExcludeValues;
    NCStringVector mExcludedBatches;
    NCIntVector mExcludedPhases;
    NCIntVector mObservations;
    std::unique_ptr<NCIntVector> mpObsClasses;
    std::int32_t miModelNumber = -1;
    bool mbMotherWorkset = false;
    std::set<std::int32_t> mClassNums;
    // How many observations hold each class of mpObsClasses (0 included);
    // rebuilt with mClassNums.
    std::map<std::int32_t, int> mClassCounts;
    NCWSOptions mOptions;
    unsigned int muUniqueID = 0;
    std::unique_ptr<TrimPhaseSpecsVector> mpTrimPhaseSpecs;
    std::shared_ptr<NCIntVector> mpObsPhases;
    std::shared_ptr<NCIntVector> mpBatchBeginnings;
    std::map<PhaseAndVarID, ScaleStruct> mPhaseScaleMap;
    std::set<unsigned int> mPhaseScaledVars;
    std::unique_ptr<BatchAligner> mpBatchAlignerOverride;
    std::int32_t miSessionNumber = 0;
};

// Whether a column never decreases along the rows, restarting at each of the
// beginnings after the first; false for a column outside the matrix.
bool IsIncreasing(int iColumn, const NCIntVector& rows, const NCDataMatrix<float>& data,
                  const NCIntVector* pBeginnings);

// Checks the X block of a MOCA model: one class per term, at least two
// classes, two terms per class (NCError otherwise).
void CheckMOCABlocks(int eType, const BlockSpec* pX);

// The expanded columns of each model term, in list order.
std::vector<std::shared_ptr<const ColumnTerm>>
GetColumnTerms(const std::vector<std::shared_ptr<const ModelTerm>>* pTerms, const NCVariables& variables);
