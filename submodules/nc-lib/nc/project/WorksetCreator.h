// The editor of one workset inside an open project.
//
// A creator holds a private copy of the workset being edited (the new
// workset), the stored workset it came from (none for a new workset), the
// project and the settings that travel with the save. Edits change the copy
// only; Execute stores it as a model, a class-model group or an edit of an
// existing model and group. Creators are made by the factories (or the
// constructor), edited, executed once and dropped.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "nc/dataset/BatchAligner.h"
#include "nc/mat/IntegralVector.h"
#include "nc/util/MissingValue.h"
#include "nc/workset/ScaleStruct.h"
#include "nc/workset/WSOptions.h"
#include "nc/workset/WSSpec.h"

class CVGroups;
class ColumnTerm;
class ExcludeStruct;
class ExcludeValuesContainer;
class FullCompoundDataset;
class ModelTerm;
class NCModelOptions;
class NCProject;
class NCVariables;
class PSData;

class WorksetCreator
{
public:
    enum Action : int
    {
        NewWorkset = 0,
        EditWorkset = 1,
        CopyWorkset = 2,
    };

    // iClassOnly: the class (in batch data the phase) the edited model is
    // restricted to, 0 for none; uType 0 lets the save derive the type.
    WorksetCreator(std::shared_ptr<WorksetSpec> pNew, std::shared_ptr<const WorksetSpec> pOld, NCProject& project,
                   Action eAction, int iClassOnly, unsigned int uType);
    ~WorksetCreator();
    WorksetCreator(const WorksetCreator&) = delete;
    WorksetCreator& operator=(const WorksetCreator&) = delete;

    // ---- factories ----------------------------------------------------------------------------
    // rpObservations receives, for observation-level batch data, the phase of
    // each observation, else the workset's class vector.
    //
    // Opens the model's stored workset (or its group's mother) for editing.
    // NCError "Invalid model number '{1}'" for a number no model has.
    static std::shared_ptr<WorksetCreator>
    EditExistingWorkset(NCProject& project, std::shared_ptr<NCIntegralVector<int, NCMissing::kMisInt>>& rpObservations,
                        int iModel, bool bUseMother);
    // Opens a copy that becomes a new model (an unfitted model is edited
    // instead, unless the mother is asked for).
    static std::shared_ptr<WorksetCreator>
    NewAsModel(NCProject& project, std::shared_ptr<NCIntegralVector<int, NCMissing::kMisInt>>& rpObservations,
               int iModel, bool bUseMother);
    // A new default workset over the datasets (none: every dataset with
    // information) and phase iterations (none: {-5}).
    static std::shared_ptr<WorksetCreator>
    CreateNewWorkset(NCProject& project, std::shared_ptr<NCIntegralVector<int, NCMissing::kMisInt>>& rpObservations,
                     const std::vector<int>& datasets, const std::set<int>& iterations);

    // ---- state --------------------------------------------------------------------------------
    const std::shared_ptr<WorksetSpec>& GetNewSpec() const { return mpNewSpec; }
    const std::shared_ptr<const WorksetSpec>& GetOldSpec() const { return mpOldSpec; }
    Action GetAction() const { return meAction; }
    unsigned int GetOldModelType() const { return meOldModelType; }
    // With bOnlyForBatchData, 0 unless the data are observation-level batch data.
    int GetClassOnly(bool bOnlyForBatchData) const;

    // ---- exclusion rules ------------------------------------------------------------------------
    ExcludeValuesContainer* GetExcludeValuesContainer() { return mpExcludeValuesContainer.get(); }
    // A copy of the given rules (none: no rules) replaces the creator's.
    void SetExcludeValuesContainer(const ExcludeValuesContainer* pContainer);
    void AddTerm(const ExcludeStruct* pRule);
    // The term's limit rule (bLimitOnly), else every rule of its variable.
    bool RemoveTerm(const ColumnTerm* pTerm, bool bLimitOnly);
    // Recalculates the term's limit rule where it stands from the column of the
    // preprocessed data; the other rules stay as they were.
    void LimitsAreDirty(const ColumnTerm* pTerm, const PSData* pData);

    // ---- variables and terms -------------------------------------------------------------------
    void ResetWorksetData();
    // The variables the workset may use: those of its data, without the
    // variables made by the edited model or a later one.
    NCIntegralVector<unsigned int, 0u> GetDSVariableIDs();
    // Puts a term (iIndex > 0) or the variable at the 1-based position of
    // GetDSVariableIDs (iIndex <= 0) into the block with the class (0: none);
    // the term as stored, null when the term may not move. A variable
    // position of 0 or outside the list is an NCError.
    const ModelTerm* SetBlock(int iIndex, int iClass, BlockE::Block eBlock, const NCVariables* pVariables,
                              int iVariable);
    void SetClass(int iIndex, int iVariable, const std::set<int>& classes);
    // Takes the variables, blocks and scalings of the source; the number of
    // expanded terms removed.
    int SetVariablesFromSpec(const WorksetSpec* pSource);
    // Moves the workset to new data, keeping its settings when the new data
    // only extend the old.
    void SetDataContainer(std::shared_ptr<const FullCompoundDataset> pContainer);

    // ---- scaling --------------------------------------------------------------------------------
    // The edits below store one term after the other: a term the workset
    // refuses (the user told why; the guards tell beforehand) is an NCError
    // "Could not set scale.", the terms before it staying changed.
    void SetScale(const std::vector<int>& indexes, NCWSOptions::ScaleTypes eType);
    void SetScaleBlockAndWeight(const std::vector<int>& indexes, int iBlock, BlockScaleTypeE::ScaleType eType);
    void SetScaleModifier(const std::vector<int>& indexes, float fModifier);
    // 0 allowed, 1 an expanded term, 2 a lagged term.
    int CanWeSetBaseScalingType(const std::vector<int>& indexes) const;
    // 0 allowed, 1 a frozen term, 2 no terms or both blocks, 3 the block
    // number is the other block's.
    int CanWeSetBlockScaling(const std::vector<int>& indexes, int iBlock) const;
    bool CanWeSetModifier(const std::vector<int>& indexes) const;
    // Freezes the weights and centres the preprocessing computes now; true
    // when a term's values are averages over several columns.
    bool CalcFreezeWeights(const std::vector<int>& indexes);

    // ---- saving ---------------------------------------------------------------------------------
    // Stores the workset; whether it was stored. The stored number is the new
    // workset's model number afterwards.
    bool Execute(bool bNoCheck, bool bKeepModelNumber, CheckMisValContext* pContext);
    // Deletes group mothers without models; false when iModel was one of them.
    bool CleanupWorksets(int iModel);

    // Settings a caller may set before Execute; the options need CV groups.
    unsigned int meModelType = 0;
    int miNumPartialModels = 0;
    std::unique_ptr<NCModelOptions> mpModelOptions;
    std::unique_ptr<CVGroups> mpCVGroups;
    std::map<int, BatchAligner> mBatchAligners;

private:
    const ScaleStruct& ScaleOf(int ix, ScaleStruct& rDefault) const;
    bool ExecuteChecked(bool bNoCheck, bool bKeepModelNumber, CheckMisValContext* pContext);

    // The steps of ExecuteChecked, in the order it takes them.
    struct SavePlan;
    struct OldModelData;
    using OldModels = std::map<int, OldModelData>;
    // The new workset's data; throws when the creator or its workset cannot
    // be stored.
    std::shared_ptr<const FullCompoundDataset> CheckExecutable() const;
    SavePlan PlanSave() const;
    // The options and CV groups of the old model (or group), by class number.
    OldModels CollectOldModels(const SavePlan& plan) const;
    // Asks before deleting the models built on the edited one; false when
    // the user declines or a deletion fails.
    bool DeleteDependantModels(const SavePlan& plan);
    void DeleteUnfittedModels();
    // The new workset's own number, or the next free one.
    int SingleModelNumber(bool bKeepModelNumber) const;
    void NumberNewWorkset(const SavePlan& plan, bool bKeepModelNumber);
    void SeparateNewData(const FullCompoundDataset& container);
    // Deletes the old model or group the new workset replaces; false when
    // that fails.
    bool MakeRoomForNew(const SavePlan& plan, bool bKeepModelNumber);
    // Each: empty when the save goes on, else the result of Execute.
    std::optional<bool> StoreSingle(bool bNoCheck, bool bKeepModelNumber, CheckMisValContext* pContext);
    std::optional<bool> StoreDiff(CheckMisValContext* pContext);
    std::optional<bool> StoreMother(CheckMisValContext* pContext);
    void CarryOverSettings(const SavePlan& plan, int iNew, const OldModels& oldModels);
    void CarryOverLimits(int iModel, const OldModels& oldModels);

    std::shared_ptr<WorksetSpec> mpNewSpec;
    std::shared_ptr<const WorksetSpec> mpOldSpec;
    NCProject& mrProject;
    Action meAction;
    unsigned int meOldModelType = 0;
    std::unique_ptr<ExcludeValuesContainer> mpExcludeValuesContainer;
    std::unique_ptr<NCIntegralVector<unsigned int, 0u>> mpDSVariableIDs;
    int miDSVariableIDsModel = 0;
    bool mbDSVariableIDsMother = false;
    int miClassOnly = 0;
};

namespace WorksetCreatorUtilities
{
// Removes the terms (1-based workset indexes, sorted in place), asking once
// for all; whether the workset's class-specific variables changed.
bool ExcludeVar(WorksetCreator& creator, std::vector<int>& indexes);
// A qualitative single-variable term becomes the observation classes (its
// settings); false for other terms.
bool SetClassesFromQualitativeSettings(WorksetCreator& creator, int iIndex);
// Copies the model as a new model fitted to the same size; its number, -1
// on failure.
int CopyModel(NCProject& project, int iModel);
} // namespace WorksetCreatorUtilities
