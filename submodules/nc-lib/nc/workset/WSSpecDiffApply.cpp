// Repeating a recorded workset edit on another workset of the model group.
#include <algorithm>
#include <iterator>

#include "nc/dataset/FullCompoundDataset.h"
#include "nc/mat/STRVEC.h"
#include "nc/mat/transform.h"
#include "nc/util/NCError.h"
#include "nc/workset/BatchYVarTreatment.h"
#include "nc/workset/BlockSpec.h"
#include "nc/workset/ExcludeValuesContainer.h"
#include "nc/workset/TrimPhaseSpecs.h"
#include "nc/workset/WSSpecDiff.h"
#include "utl/DvStdString.h"

namespace
{
// The identifier of the observation at a 1-based position of the target's container.
std::uint32_t ObsIDAt(const FullCompoundDataset& rContainer, int iPos)
{
    const ObservationInfoVector& rObs = rContainer.GetObservationInfoVector();
    if (iPos < 1 || iPos > rObs.Size() || !rObs[iPos])
        throw NCInternalError("WSSpecDiff::Apply");
    return rObs[iPos]->GetUniqueID();
}

const FullCompoundDataset& TargetContainer(const WorksetSpec& rTarget)
{
    const auto pContainer = rTarget.GetDataContainer();
    if (!pContainer)
        throw NCInternalError("WSSpecDiff::Apply");
    return *pContainer;
}

bool LessNoCase(const std::string& a, const std::string& b)
{
    return DvStdString::CompareNoCase(a, b) < 0;
}
} // namespace

void WSSpecDiff::Apply(const std::shared_ptr<WorksetSpec>& pTarget, int iClass) const
{
    if (!pTarget)
        throw NCInternalError("WSSpecDiff::Apply");
    WorksetSpec& rTarget = *pTarget;
    if (mpNewDataContainer)
        rTarget.UpdateDataConteinerWithoutReset(mpNewDataContainer);
    PositionMap idToPosition;
    const FullCompoundDataset& rContainer = TargetContainer(rTarget);
    for (int p = 1; p <= rContainer.SizeObservations(); ++p)
        idToPosition.emplace(ObsIDAt(rContainer, p), p); // a repeated identifier keeps its first position
    ApplyObservations(rTarget, idToPosition);
    ApplyModelTerms(rTarget);
    ApplyClassChange(rTarget, iClass);
    ApplyScaling(rTarget);
    ApplyTransform(rTarget);
    ApplyClasses(rTarget, idToPosition, iClass);
    ApplyBatches(rTarget);
    ApplyPhaseTrim(rTarget);
    ApplyExcludeStructs(rTarget);
    ApplyPhaseScaling(rTarget);
    ApplyBatchYVariableTreatment(rTarget);
}

void WSSpecDiff::ApplyObservations(WorksetSpec& rTarget, const PositionMap& idToPosition) const
{
    if (mlistRemovedObsIDs.empty() && mlistAddedObsIDs.empty())
        return;
    const std::vector<std::uint32_t> removed(mlistRemovedObsIDs.begin(), mlistRemovedObsIDs.end());
    const std::vector<std::uint32_t> added(mlistAddedObsIDs.begin(), mlistAddedObsIDs.end());
    const auto listed = [](const std::vector<std::uint32_t>& ids, std::uint32_t id) {
        return std::binary_search(ids.begin(), ids.end(), id);
    };
    const FullCompoundDataset& rContainer = TargetContainer(rTarget);
    std::vector<int> rows;
    rows.reserve(static_cast<size_t>(rTarget.SizeObservations()) + added.size());
    for (const int i : rTarget.GetObservations()) {
        const std::uint32_t id = ObsIDAt(rContainer, i);
        if (!listed(removed, id) && !listed(added, id))
            rows.push_back(i);
    }
    for (const std::uint32_t id : mlistAddedObsIDs)
        if (const auto it = idToPosition.find(id); it != idToPosition.end())
            rows.push_back(it->second);
    std::sort(rows.begin(), rows.end());
    NCIntVector observations(static_cast<int>(rows.size()));
    for (size_t k = 0; k < rows.size(); ++k)
        observations(static_cast<int>(k) + 1) = rows[k];
    rTarget.SetObservations(&observations);
}

void WSSpecDiff::ApplyModelTerms(WorksetSpec& rTarget) const
{
    const auto remove = [&rTarget](const std::list<TermPtr>& terms) {
        for (auto it = terms.rbegin(); it != terms.rend(); ++it) {
            const int j = rTarget.GetIndex(it->get());
            if (j < 1)
                continue;
            // Block-scaled terms cannot be removed: their block scaling goes first.
            if (const ScaleStruct* pScale = rTarget.GetScale(j)) {
                ScaleStruct plain(*pScale);
                plain.meBlockScale = BlockScaleTypeE::None;
                rTarget.SetScale(j, &plain);
            }
            rTarget.RemoveTerm(j);
        }
    };
    remove(mlistRemovedXTerms);
    remove(mlistRemovedYTerms);
    const auto add = [&rTarget](const std::list<TermPtr>& terms, BlockE::Block eBlock) {
        for (const TermPtr& pTerm : terms) {
            const int j = rTarget.GetIndex(pTerm.get());
            if (j < 1 || rTarget.GetBlock(j) != eBlock)
                rTarget.AddTerm(new ModelTerm(*pTerm), eBlock);
        }
    };
    add(mlistAddedXTerms, BlockE::X);
    add(mlistAddedYTerms, BlockE::Y);
}

void WSSpecDiff::ApplyClassChange(WorksetSpec& rTarget, int iClass) const
{
    if (GetIsPhaseOrderChanged())
        rTarget.SetPhaseOrder(mvecNewPhaseOrder);
    for (const ClassChangeData& d : mlistClassChangeData) {
        if (!d.mpTerm)
            continue;
        const std::set<std::int32_t>& classes = d.mpTerm->GetClasses();
        const bool bInClass = classes.empty() || classes.count(iClass) > 0;
        const int j = rTarget.GetIndex(d.mpTerm.get());
        if (j > 0) {
            const ModelTerm* pHeld = rTarget.GetModelTerm(j);
            if (!pHeld || pHeld->GetClasses() == classes)
                continue;
            if (bInClass || iClass <= 0) {
                auto* pCopy = new ModelTerm(*pHeld);
                pCopy->SetClasses(&classes);
                rTarget.AddTerm(pCopy, j > rTarget.SizeX() ? BlockE::Y : BlockE::X);
            } else {
                rTarget.RemoveTerm(j);
            }
        } else if (iClass > 0 && bInClass) {
            const int k = rTarget.AddTerm(new ModelTerm(*d.mpTerm), d.meBlock);
            if (k < 1)
                continue;
            if (d.mpScale)
                rTarget.SetScale(k, d.mpScale.get());
            if (d.mpTransform)
                rTarget.SetTransform(k, d.mpTransform.get());
        }
    }
}

void WSSpecDiff::ApplyScaling(WorksetSpec& rTarget) const
{
    for (const auto& [pTerm, pScale] : msetScaleChanges)
        if (const int j = rTarget.GetIndex(pTerm.get()); j > 0)
            rTarget.SetScale(j, pScale.get());
}

void WSSpecDiff::ApplyTransform(WorksetSpec& rTarget) const
{
    for (const auto& [pTerm, pTransform] : msetTransformChanges)
        if (const int j = rTarget.GetIndex(pTerm.get()); j > 0)
            rTarget.SetTransform(j, pTransform.get());
}

void WSSpecDiff::ApplyClasses(WorksetSpec& rTarget, const PositionMap& idToPosition, int iClass) const
{
    rTarget.mClassNames = mvecNewClassNames;
    if (mlistClassChanges.empty())
        return;
    const int nContainer = TargetContainer(rTarget).SizeObservations();
    NCIntVector classes = rTarget.GetObsClasses() ? *rTarget.GetObsClasses() : NCIntVector(nContainer, 0);
    std::vector<int> rows(rTarget.GetObservations().begin(), rTarget.GetObservations().end());
    for (const auto& [id, c] : mlistClassChanges) {
        const auto it = idToPosition.find(id);
        if (it == idToPosition.end())
            continue;
        const int p = it->second;
        if (p < 1 || p > classes.Size())
            throw NCInternalError("WSSpecDiff::ApplyClasses");
        classes(p) = c;
        if (iClass >= 1 && c == iClass) {
            const auto at = std::lower_bound(rows.begin(), rows.end(), p);
            if (at == rows.end() || *at != p)
                rows.insert(at, p);
        }
    }
    NCIntVector observations(static_cast<int>(rows.size()));
    for (size_t k = 0; k < rows.size(); ++k)
        observations(static_cast<int>(k) + 1) = rows[k];
    rTarget.SetObservations(&observations);
    rTarget.SetClasses(&classes);
}

void WSSpecDiff::ApplyBatches(WorksetSpec& rTarget) const
{
    if (mlistIncludedBatches.empty() && mlistExcludedBatches.empty())
        return;
    NCStringVector sorted = rTarget.mExcludedBatches;
    sorted.Sort(true, false, false);
    std::vector<std::string> names;
    NCStringVector::Convert(sorted, names);
    for (const std::string& strName : mlistIncludedBatches) {
        const auto it = std::lower_bound(names.begin(), names.end(), strName, LessNoCase);
        if (it != names.end() && DvStdString::CompareNoCase(*it, strName) == 0)
            names.erase(it);
    }
    for (const std::string& strName : mlistExcludedBatches) {
        const auto it = std::lower_bound(names.begin(), names.end(), strName, LessNoCase);
        if (it == names.end() || DvStdString::CompareNoCase(*it, strName) != 0)
            names.insert(it, strName);
    }
    rTarget.mExcludedBatches = NCStringVector(names);
}

void WSSpecDiff::ApplyPhaseTrim(WorksetSpec& rTarget) const
{
    if (mmapAddedPhaseTrims.empty() && mmapRemovedPhaseTrims.empty())
        return;
    if (!rTarget.mpTrimPhaseSpecs)
        rTarget.mpTrimPhaseSpecs = std::make_unique<TrimPhaseSpecsVector>();
    TrimPhaseSpecsVector& rTrims = *rTarget.mpTrimPhaseSpecs;
    const auto less = [](const TrimPhasSpecs* a, const TrimPhasSpecs* b) { return *a < *b; };
    std::vector<std::int32_t> phases;
    for (const auto& entry : rTrims.GetPhaseMap())
        if (mmapAddedPhaseTrims.count(entry.first) || mmapRemovedPhaseTrims.count(entry.first))
            phases.push_back(entry.first);
    std::set<std::int32_t> handled;
    for (const std::int32_t iPhase : phases) {
        // Copies of the target's trimmings of the phase, in trimming order.
        std::vector<std::unique_ptr<TrimPhasSpecs>> kept;
        if (const auto it = rTrims.GetPhaseMap().find(iPhase); it != rTrims.GetPhaseMap().end() && it->second)
            for (const TrimPhasSpecs* pSpec : *it->second)
                if (pSpec)
                    kept.push_back(std::make_unique<TrimPhasSpecs>(*pSpec));
        rTrims.Remove(iPhase);
        std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return *a < *b; });
        if (const auto it = mmapRemovedPhaseTrims.find(iPhase); it != mmapRemovedPhaseTrims.end() && it->second) {
            const TrimList& removed = *it->second;
            size_t r = 0, k = 0;
            while (r < removed.size() && k < kept.size()) {
                if (*removed[r] == *kept[k]) {
                    kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(k));
                    ++r;
                } else if (*removed[r] < *kept[k]) {
                    ++r;
                } else {
                    ++k;
                }
            }
        }
        if (const auto it = mmapAddedPhaseTrims.find(iPhase); it != mmapAddedPhaseTrims.end() && it->second) {
            handled.insert(iPhase);
            std::vector<const TrimPhasSpecs*> present;
            for (const auto& p : kept)
                present.push_back(p.get());
            std::vector<const TrimPhasSpecs*> added;
            for (const auto& p : *it->second)
                added.push_back(p.get());
            std::sort(added.begin(), added.end(), less);
            std::vector<const TrimPhasSpecs*> missing;
            std::set_difference(added.begin(), added.end(), present.begin(), present.end(), std::back_inserter(missing),
                                less);
            for (const TrimPhasSpecs* pSpec : missing)
                kept.push_back(std::make_unique<TrimPhasSpecs>(*pSpec));
        }
        if (kept.empty())
            continue;
        auto* pList = new TrimPhaseSpecsVector::SpecList;
        for (auto& p : kept)
            pList->push_back(p.release());
        rTrims.Add(pList, iPhase);
    }
    for (const auto& [iPhase, pList] : mmapAddedPhaseTrims)
        if (!handled.count(iPhase) && pList)
            for (const auto& pSpec : *pList)
                rTrims.Add(pSpec.get(), iPhase);
}

void WSSpecDiff::ApplyExcludeStructs(WorksetSpec& rTarget) const
{
    const ExcludeValuesContainer* pRules = rTarget.GetExcludeValuesContainer();
    const auto less = [](const ExcludeStruct* a, const ExcludeStruct* b) { return *a < *b; };
    std::vector<const ExcludeStruct*> removed;
    for (const auto& p : mvecRemovedExcludeStructs)
        removed.push_back(p.get());
    std::sort(removed.begin(), removed.end(), less);
    ExcludeValuesContainer result;
    std::vector<const ExcludeStruct*> present;
    if (pRules)
        for (int i = 1; i <= pRules->Size(); ++i) {
            const ExcludeStruct& rRule = (*pRules)[i];
            present.push_back(&rRule);
            const auto it = std::lower_bound(removed.begin(), removed.end(), &rRule, less);
            if (it == removed.end() || !(**it == rRule))
                result.AppendExcludedValues(rRule);
        }
    std::sort(present.begin(), present.end(), less);
    std::vector<const ExcludeStruct*> added;
    for (const auto& p : mvecAddedExcludeStructs)
        added.push_back(p.get());
    std::sort(added.begin(), added.end(), less);
    std::vector<const ExcludeStruct*> missing;
    std::set_difference(added.begin(), added.end(), present.begin(), present.end(), std::back_inserter(missing), less);
    for (const ExcludeStruct* pRule : missing)
        result.AppendExcludedValues(*pRule);
    rTarget.SetExcludeValuesContainer(&result);
}

void WSSpecDiff::ApplyPhaseScaling(WorksetSpec& rTarget) const
{
    std::map<PhaseAndVarID, ScaleStruct> scalings = rTarget.GetPhaseAndVarIDToScaleStructMap();
    for (const PhaseAndVarID& key : msetRemovedPhaseScaling)
        scalings.erase(key);
    for (const auto& [key, scale] : mmapPhaseScaling) {
        scalings.erase(key);
        scalings.emplace(key, scale);
    }
    rTarget.SetPhaseAndVarIDToScaleStructMap(scalings);
}

void WSSpecDiff::ApplyBatchYVariableTreatment(WorksetSpec& rTarget) const
{
    const int nX = rTarget.SizeX();
    const int nY = rTarget.SizeY();
    if (mmapBatchYVarTreatments.empty() || nY < 1)
        return;
    for (int k = 1; k <= nY; ++k) {
        const ModelTerm* pTerm = rTarget.GetModelTerm(nX + k);
        if (!pTerm || pTerm->GetMotherVariables().Size() < 1)
            continue;
        const unsigned int uVariable = pTerm->GetMotherVariables()[1];
        if (const auto it = mmapBatchYVarTreatments.find(uVariable); it != mmapBatchYVarTreatments.end())
            rTarget.SetBatchYVarTreatment(uVariable, it->second.get());
    }
}
