// The difference between a workset as it was stored (old) and as it was
// edited (new), so that the edit can reach the other worksets of a model
// group. Built completely by the constructor and read-only afterwards; every
// term, scaling, transform, trimming, rule and treatment it holds is its own
// copy, so it stays valid when the compared worksets change or go.
//
// Terms are matched by their mother variables and lags (classes are not
// compared); observations by their unique identifiers.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "nc/workset/ModelTerm.h"
#include "nc/workset/ScaleStruct.h"
#include "nc/workset/VarAndPhaseToWeightAndCenterMap.h"
#include "nc/workset/WSSpec.h"

class BatchYVarTreatment;
class ExcludeStruct;
class FullCompoundDataset;
class TransformStruct;
class TrimPhasSpecs;
class WorksetSpec;

class WSSpecDiff
{
public:
    using TermPtr = std::shared_ptr<const ModelTerm>;
    using ScalePair = std::pair<TermPtr, std::shared_ptr<const ScaleStruct>>;
    using TransformPair = std::pair<TermPtr, std::shared_ptr<const TransformStruct>>;
    using TrimList = std::vector<std::shared_ptr<const TrimPhasSpecs>>;
    using TrimMap = std::map<std::int32_t, std::shared_ptr<TrimList>>;

    // A term whose class membership differs: the new workset's term (with
    // its new classes), its block there, and the old scaling and transform.
    struct ClassChangeData
    {
        TermPtr mpTerm;
        BlockE::Block meBlock = BlockE::X;
        std::shared_ptr<const ScaleStruct> mpScale;
        std::shared_ptr<const TransformStruct> mpTransform;
    };

    WSSpecDiff(const std::shared_ptr<const WorksetSpec>& pOld, const std::shared_ptr<const WorksetSpec>& pNew);

    // Whether the new phase order differs from the old one (an empty old
    // order stands for the natural ascending order).
    bool GetIsPhaseOrderChanged() const;

    // Repeats the recorded edit on another workset of the model group (the
    // mother workset, iClass 0 or below, or the workset of class iClass);
    // the target keeps what the difference does not mention. Steps run in
    // order and an exception ends the application with the earlier steps
    // done: apply to a copy. Identifiers and terms the target lacks are
    // skipped.
    void Apply(const std::shared_ptr<WorksetSpec>& pTarget, int iClass) const;

    // The steps of Apply; idToPosition maps an observation's unique
    // identifier to its 1-based position in the target's data container.
    using PositionMap = std::map<std::uint32_t, std::int32_t>;
    void ApplyObservations(WorksetSpec& rTarget, const PositionMap& idToPosition) const;
    void ApplyModelTerms(WorksetSpec& rTarget) const;
    void ApplyClassChange(WorksetSpec& rTarget, int iClass) const;
    void ApplyScaling(WorksetSpec& rTarget) const;
    void ApplyTransform(WorksetSpec& rTarget) const;
    void ApplyClasses(WorksetSpec& rTarget, const PositionMap& idToPosition, int iClass) const;
    void ApplyBatches(WorksetSpec& rTarget) const;
    void ApplyPhaseTrim(WorksetSpec& rTarget) const;
    void ApplyExcludeStructs(WorksetSpec& rTarget) const;
    void ApplyPhaseScaling(WorksetSpec& rTarget) const;
    void ApplyBatchYVariableTreatment(WorksetSpec& rTarget) const;

    std::list<std::uint32_t> mlistRemovedObsIDs;
    std::list<std::uint32_t> mlistAddedObsIDs;
    std::list<TermPtr> mlistAddedXTerms;
    std::list<TermPtr> mlistRemovedXTerms;
    std::list<TermPtr> mlistAddedYTerms;
    std::list<TermPtr> mlistRemovedYTerms;
    std::set<ScalePair> msetScaleChanges;
    std::set<TransformPair> msetTransformChanges;
    std::list<std::pair<std::uint32_t, std::int32_t>> mlistClassChanges;
    std::vector<std::string> mvecNewUsedClasses;
    std::vector<std::string> mvecOldUsedClasses;
    std::vector<std::int32_t> mvecNewPhaseOrder;
    std::vector<std::int32_t> mvecOldPhaseOrder;
    std::vector<std::string> mvecNewClassNames;
    std::list<std::string> mlistIncludedBatches;
    std::list<std::string> mlistExcludedBatches;
    std::vector<std::shared_ptr<const ExcludeStruct>> mvecAddedExcludeStructs;
    std::vector<std::shared_ptr<const ExcludeStruct>> mvecRemovedExcludeStructs;
    TrimMap mmapAddedPhaseTrims;
    TrimMap mmapRemovedPhaseTrims;
    std::set<PhaseAndVarID> msetRemovedPhaseScaling;
    std::map<PhaseAndVarID, ScaleStruct> mmapPhaseScaling;
    std::shared_ptr<const FullCompoundDataset> mpNewDataContainer;
    std::list<ClassChangeData> mlistClassChangeData;
    std::map<std::uint32_t, std::shared_ptr<const BatchYVarTreatment>> mmapBatchYVarTreatments;

private:
    using Spec = std::shared_ptr<const WorksetSpec>;
    void CheckObservations(const Spec& pOld, const Spec& pNew);
    void CheckModelTerms(const Spec& pOld, const Spec& pNew);
    void TermDifference(const Spec& pFirst, const Spec& pSecond, int iCount, int iOffset, std::list<TermPtr>& rList);
    void SaveScaling(const std::list<TermPtr>& rList, const Spec& pNew);
    void RemoveExpandScaling();
    void CheckVariableClasses(const Spec& pOld, const Spec& pNew);
    void CheckClasses(const Spec& pOld, const Spec& pNew);
    void CheckExcludedBatches(const Spec& pOld, const Spec& pNew);
    void CheckPhaseTrimming(const Spec& pOld, const Spec& pNew);
    void CheckExcludeValues(const Spec& pOld, const Spec& pNew);
    void CheckPhaseScaling(const Spec& pOld, const Spec& pNew);
    void CheckBatchYVariableTreatment(const Spec& pOld, const Spec& pNew);
};
