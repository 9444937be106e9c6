#include "nc/workset/WSSpecDiff.h"

#include <algorithm>
#include <iterator>
#include <set>
#include <type_traits>
#include <unordered_map>

#include "nc/dataset/DataContainerBase.h"
#include "nc/dataset/DatasetText.h"
#include "nc/dataset/FullCompoundDataset.h"
#include "nc/mat/STRVEC.h"
#include "nc/mat/transform.h"
#include "nc/util/NCError.h"
#include "nc/workset/BatchYVarTreatment.h"
#include "nc/workset/BlockSpec.h"
#include "nc/workset/ExcludeValuesContainer.h"
#include "nc/workset/TrimPhaseSpecs.h"
#include "nc/workset/WSSpec.h"
#include "utl/DvStdString.h"

namespace
{
using Spec = std::shared_ptr<const WorksetSpec>;

const FullCompoundDataset& Container(const WorksetSpec& rSpec)
{
    const auto pContainer = rSpec.GetDataContainer();
    if (!pContainer)
        throw NCInternalError("WSSpecDiff");
    return *pContainer;
}

// The unique identifier of the observation at a 1-based container position.
std::uint32_t ObsID(const FullCompoundDataset& rContainer, int iPos)
{
    const ObservationInfoVector& rObs = rContainer.GetObservationInfoVector();
    if (iPos < 1 || iPos > rObs.Size() || !rObs[iPos])
        throw NCInternalError("WSSpecDiff");
    return rObs[iPos]->GetUniqueID();
}

// The identifiers of the workset's observations, ascending (repeats kept).
std::vector<std::uint32_t> GetObsIDs(const WorksetSpec& rSpec)
{
    const FullCompoundDataset& rContainer = Container(rSpec);
    std::vector<std::uint32_t> ids;
    for (int i : rSpec.GetObservations())
        ids.push_back(ObsID(rContainer, i));
    std::sort(ids.begin(), ids.end());
    return ids;
}

template <class T, class Less = std::less<>>
std::list<T> SortedDifference(const std::vector<T>& a, const std::vector<T>& b, Less less = {})
{
    std::list<T> out;
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out), less);
    return out;
}

bool SameFloat(float a, float b)
{
    return a == b; // a NaN equals nothing
}

bool SameTransform(const TransformStruct& a, const TransformStruct& b)
{
    if (a.meType != b.meType)
        return false;
    for (int i = 0; i < 4; ++i)
        if (!SameFloat(a.mfConstants[i], b.mfConstants[i]))
            return false;
    return true;
}

bool SameScale(const ScaleStruct& a, const ScaleStruct& b)
{
    return a.meBaseScale == b.meBaseScale && a.meCenter == b.meCenter && SameFloat(a.mfModifier, b.mfModifier) &&
           SameFloat(a.mfOffset, b.mfOffset) && a.meBlockScale == b.meBlockScale && a.miBlockNo == b.miBlockNo;
}

template <class T>
std::shared_ptr<const T> CopyOf(const T* p)
{
    return p ? std::make_shared<const T>(*p) : nullptr;
}

bool Same(const ScaleStruct& a, const ScaleStruct& b)
{
    return SameScale(a, b);
}

bool Same(const TransformStruct& a, const TransformStruct& b)
{
    return SameTransform(a, b);
}

// The terms of the new workset whose setting T (scaling or transform) must
// be set on a target: terms the old workset lacks, and terms whose setting
// differs from the old one's; none as the value clears the target's.
// Transforms are not recorded for terms with lag records.
template <class T>
struct ScaleTransformDiff
{
    using Getter = const T* (WorksetSpec::*)(int) const;
    using Set = std::set<std::pair<std::shared_ptr<const ModelTerm>, std::shared_ptr<const T>>>;

    static void DoIt(const std::shared_ptr<const WorksetSpec>& pOld, const std::shared_ptr<const WorksetSpec>& pNew,
                     Getter getter, Set& rSet)
    {
        for (int k = 1; k <= pNew->SizeTerms(); ++k) {
            const ModelTerm* pTerm = pNew->GetModelTerm(k);
            if (!pTerm || (std::is_same_v<T, TransformStruct> && pTerm->HasLags()))
                continue;
            const T* v = ((*pNew).*getter)(k);
            const int j = pOld->GetIndex(pTerm);
            const T* w = j >= 1 ? ((*pOld).*getter)(j) : nullptr;
            if (j >= 1 && ((!v && !w) || (v && w && Same(*v, *w))))
                continue;
            rSet.emplace(std::make_shared<const ModelTerm>(*pTerm, false), CopyOf(v));
        }
    }
};

// The class number of each position of a container, or none.
const NCIntVector* ClassVector(const WorksetSpec& rSpec)
{
    const NCIntVector* p = rSpec.GetObsClasses();
    return p && p->Size() > 0 ? p : nullptr;
}

std::vector<std::string> UsedClassNames(const WorksetSpec& rSpec)
{
    std::vector<std::string> names;
    const std::vector<std::string>& rClasses = rSpec.GetClasses();
    for (int c : rSpec.GetUsedClassNums()) {
        if (c <= 0)
            continue;
        names.push_back(c <= static_cast<int>(rClasses.size()) ? rClasses[static_cast<std::size_t>(c - 1)]
                                                               : DatasetText::IntegerText(c));
    }
    return names;
}

std::vector<unsigned int> YVariables(const WorksetSpec& rSpec)
{
    std::vector<unsigned int> vars;
    for (int ix = rSpec.SizeX(-1) + 1; ix <= rSpec.SizeTerms(); ++ix)
        if (const ModelTerm* pTerm = rSpec.GetModelTerm(ix); pTerm && pTerm->GetMotherVariables().Size() > 0)
            vars.push_back(pTerm->GetMotherVariables()[1]);
    return vars;
}

template <class It>
void AddPhaseTrim(WSSpecDiff::TrimMap& rMap, It first, It last, std::int32_t iPhase)
{
    if (first == last)
        return;
    auto& rpList = rMap[iPhase];
    if (!rpList)
        rpList = std::make_shared<WSSpecDiff::TrimList>();
    for (; first != last; ++first)
        rpList->push_back(std::make_shared<const TrimPhasSpecs>(**first));
}
} // namespace

WSSpecDiff::WSSpecDiff(const Spec& pOld, const Spec& pNew)
{
    if (!pOld || !pNew)
        throw NCInternalError("WSSpecDiff");
    if (Container(*pOld).GetDatasets() != Container(*pNew).GetDatasets())
        mpNewDataContainer = pNew->GetDataContainer();
    CheckObservations(pOld, pNew);
    CheckModelTerms(pOld, pNew);
    ScaleTransformDiff<ScaleStruct>::DoIt(pOld, pNew, &WorksetSpec::GetScale, msetScaleChanges);
    RemoveExpandScaling();
    ScaleTransformDiff<TransformStruct>::DoIt(pOld, pNew, &WorksetSpec::GetTransform, msetTransformChanges);
    CheckClasses(pOld, pNew);
    CheckExcludedBatches(pOld, pNew);
    CheckPhaseTrimming(pOld, pNew);
    CheckExcludeValues(pOld, pNew);
    CheckPhaseScaling(pOld, pNew);
    CheckBatchYVariableTreatment(pOld, pNew);
}

void WSSpecDiff::CheckObservations(const Spec& pOld, const Spec& pNew)
{
    const std::vector<std::uint32_t> o = GetObsIDs(*pOld);
    const std::vector<std::uint32_t> n = GetObsIDs(*pNew);
    mlistRemovedObsIDs = SortedDifference(o, n);
    mlistAddedObsIDs = SortedDifference(n, o);
}

void WSSpecDiff::TermDifference(const Spec& pFirst, const Spec& pSecond, int iCount, int iOffset,
                                std::list<TermPtr>& rList)
{
    for (int k = 1; k <= iCount; ++k) {
        const ModelTerm* pTerm = pFirst->GetModelTerm(iOffset + k);
        if (!pTerm)
            continue;
        const int j = pSecond->GetIndex(pTerm);
        if (j < 1 || pSecond->GetBlock(j) != pFirst->GetBlock(iOffset + k))
            rList.push_back(std::make_shared<const ModelTerm>(*pTerm, false));
    }
}

void WSSpecDiff::SaveScaling(const std::list<TermPtr>& rList, const Spec& pNew)
{
    for (const TermPtr& pTerm : rList) {
        const int j = pNew->GetIndex(pTerm.get());
        const auto pCopy = std::make_shared<const ModelTerm>(*pTerm, false);
        msetScaleChanges.emplace(pCopy, CopyOf(pNew->GetScale(j)));
        msetTransformChanges.emplace(pCopy, pTerm->HasLags() ? nullptr : CopyOf(pNew->GetTransform(j)));
    }
}

void WSSpecDiff::CheckModelTerms(const Spec& pOld, const Spec& pNew)
{
    const int iOldX = pOld->SizeX(-1);
    const int iNewX = pNew->SizeX(-1);
    TermDifference(pOld, pNew, iOldX, 0, mlistRemovedXTerms);
    TermDifference(pNew, pOld, iNewX, 0, mlistAddedXTerms);
    SaveScaling(mlistAddedXTerms, pNew);
    TermDifference(pOld, pNew, pOld->SizeY(-1), iOldX, mlistRemovedYTerms);
    TermDifference(pNew, pOld, pNew->SizeY(-1), iNewX, mlistAddedYTerms);
    SaveScaling(mlistAddedYTerms, pNew);
    CheckVariableClasses(pOld, pNew);
}

void WSSpecDiff::RemoveExpandScaling()
{
    std::vector<ScalePair> kept;
    for (auto it = msetScaleChanges.begin(); it != msetScaleChanges.end();) {
        if (it->first->GetTermOrder() <= 1 || !it->second) {
            ++it;
            continue;
        }
        const ScaleStruct& rScale = *it->second;
        if (!(rScale.mfModifier == 1.0f) || rScale.meBlockScale != BlockScaleTypeE::None) {
            ScaleStruct centred(rScale);
            centred.meBaseScale = ScaleE::None;
            centred.meCenter = CenterTypeE::Centered;
            kept.emplace_back(it->first, std::make_shared<const ScaleStruct>(centred));
        }
        it = msetScaleChanges.erase(it);
    }
    msetScaleChanges.insert(kept.begin(), kept.end());
}

void WSSpecDiff::CheckVariableClasses(const Spec& pOld, const Spec& pNew)
{
    for (int k = 1; k <= pOld->SizeTerms(); ++k) {
        const ModelTerm* pTerm = pOld->GetModelTerm(k);
        const int j = pTerm ? pNew->GetIndex(pTerm) : -1;
        if (j < 1)
            continue;
        const ModelTerm* pNewTerm = pNew->GetModelTerm(j);
        if (pNewTerm->GetClasses() == pTerm->GetClasses())
            continue;
        ClassChangeData change;
        change.mpTerm = std::make_shared<const ModelTerm>(*pNewTerm, false);
        change.meBlock = pNew->GetBlock(j);
        change.mpScale = CopyOf(pOld->GetScale(k));
        change.mpTransform = CopyOf(pOld->GetTransform(k));
        mlistClassChangeData.push_back(std::move(change));
    }
}

void WSSpecDiff::CheckClasses(const Spec& pOld, const Spec& pNew)
{
    mvecOldUsedClasses = UsedClassNames(*pOld);
    mvecNewUsedClasses = UsedClassNames(*pNew);
    mvecNewPhaseOrder = pNew->GetPhaseOrder();
    mvecOldPhaseOrder = pOld->GetPhaseOrder();
    mvecNewClassNames = pNew->GetClasses();

    const NCIntVector* pCO = ClassVector(*pOld);
    const NCIntVector* pCN = ClassVector(*pNew);
    if (!pCO && !pCN)
        return;
    const ObservationInfoVector& rOldObs = Container(*pOld).GetObservationInfoVector();
    const ObservationInfoVector& rNewObs = Container(*pNew).GetObservationInfoVector();
    auto id = [](const ObservationInfoVector& v, int i) { return v[i] ? v[i]->GetUniqueID() : UNIQUEID_UNKNOWN; };

    if (!pCN) {
        // Only the old workset had classes: every observation loses its class.
        for (int j = 1; j <= rNewObs.Size(); ++j)
            mlistClassChanges.emplace_back(id(rNewObs, j), 0);
        return;
    }

    // Positions of the new container in the old one.
    std::unordered_map<int, int> position;
    const bool bSame = rOldObs.Size() == rNewObs.Size() &&
                       std::equal(rOldObs.Infos().begin(), rOldObs.Infos().end(), rNewObs.Infos().begin(),
                                  rNewObs.Infos().end(), [](const ObservationInfo* a, const ObservationInfo* b) {
                                      return a && b && a->GetUniqueID() == b->GetUniqueID();
                                  });
    if (bSame) {
        for (int j = 1; j <= rNewObs.Size(); ++j)
            position[j] = j;
    } else {
        std::unordered_map<std::uint32_t, int> oldPos;
        for (int i = 1; i <= rOldObs.Size(); ++i)
            oldPos.emplace(id(rOldObs, i), i);
        for (int j = 1; j <= rNewObs.Size(); ++j)
            if (const auto it = oldPos.find(id(rNewObs, j)); it != oldPos.end())
                position[j] = it->second;
    }
    const int iLength = std::min(pCN->Size(), rNewObs.Size());
    for (int j = 1; j <= iLength; ++j) {
        const auto it = position.find(j);
        if (pCO) {
            const bool bOldKnown = it != position.end() && it->second <= pCO->Size();
            if (!bOldKnown || (*pCN)[j] != (*pCO)[it->second])
                mlistClassChanges.emplace_back(id(rNewObs, j), (*pCN)[j]);
        } else if (it != position.end()) {
            mlistClassChanges.emplace_back(id(rNewObs, j), (*pCN)[j]);
        }
    }
    for (std::uint32_t uAdded : mlistAddedObsIDs)
        for (int j = 1; j <= iLength; ++j)
            if (id(rNewObs, j) == uAdded) {
                mlistClassChanges.emplace_back(uAdded, (*pCN)[j]);
                break;
            }
}

void WSSpecDiff::CheckExcludedBatches(const Spec& pOld, const Spec& pNew)
{
    NCStringVector o = pOld->GetExcludedBatches();
    NCStringVector n = pNew->GetExcludedBatches();
    o.Sort(true, false, false);
    n.Sort(true, false, false);
    std::vector<std::string> vo;
    std::vector<std::string> vn;
    NCStringVector::Convert(o, vo);
    NCStringVector::Convert(n, vn);
    const auto less = [](const std::string& a, const std::string& b) { return DvStdString::CompareNoCase(a, b) < 0; };
    mlistIncludedBatches = SortedDifference(vo, vn, less);
    mlistExcludedBatches = SortedDifference(vn, vo, less);
}

void WSSpecDiff::CheckPhaseTrimming(const Spec& pOld, const Spec& pNew)
{
    const TrimPhaseSpecsVector* pOldTrims = pOld->GetTrimPhaseSpecs();
    const TrimPhaseSpecsVector* pNewTrims = pNew->GetTrimPhaseSpecs();
    std::set<std::int32_t> phases;
    if (pOldTrims)
        for (const auto& entry : pOldTrims->GetPhaseMap())
            phases.insert(entry.first);
    if (pNewTrims)
        for (const auto& entry : pNewTrims->GetPhaseMap())
            phases.insert(entry.first);
    auto listOf = [](const TrimPhaseSpecsVector* p, std::int32_t iPhase) {
        std::vector<const TrimPhasSpecs*> list;
        if (p)
            if (const auto it = p->GetPhaseMap().find(iPhase); it != p->GetPhaseMap().end() && it->second)
                list.assign(it->second->begin(), it->second->end());
        list.erase(std::remove(list.begin(), list.end(), nullptr), list.end());
        return list;
    };
    const auto less = [](const TrimPhasSpecs* a, const TrimPhasSpecs* b) { return *a < *b; };
    for (std::int32_t iPhase : phases) {
        std::vector<const TrimPhasSpecs*> o = listOf(pOldTrims, iPhase);
        std::vector<const TrimPhasSpecs*> n = listOf(pNewTrims, iPhase);
        std::sort(o.begin(), o.end(), less);
        std::sort(n.begin(), n.end(), less);
        std::vector<const TrimPhasSpecs*> removed;
        std::vector<const TrimPhasSpecs*> added;
        std::set_difference(o.begin(), o.end(), n.begin(), n.end(), std::back_inserter(removed), less);
        std::set_difference(n.begin(), n.end(), o.begin(), o.end(), std::back_inserter(added), less);
        AddPhaseTrim(mmapRemovedPhaseTrims, removed.begin(), removed.end(), iPhase);
        AddPhaseTrim(mmapAddedPhaseTrims, added.begin(), added.end(), iPhase);
    }
}

void WSSpecDiff::CheckExcludeValues(const Spec& pOld, const Spec& pNew)
{
    auto rules = [](const ExcludeValuesContainer& c) {
        std::vector<const ExcludeStruct*> v;
        for (int i = 1; i <= c.Size(); ++i)
            v.push_back(&c[i]);
        std::sort(v.begin(), v.end(), [](const ExcludeStruct* a, const ExcludeStruct* b) { return *a < *b; });
        return v;
    };
    const std::vector<const ExcludeStruct*> o = rules(pOld->GetExcludeValues());
    const std::vector<const ExcludeStruct*> n = rules(pNew->GetExcludeValues());
    const auto less = [](const ExcludeStruct* a, const ExcludeStruct* b) { return *a < *b; };
    std::vector<const ExcludeStruct*> removed;
    std::vector<const ExcludeStruct*> added;
    std::set_difference(o.begin(), o.end(), n.begin(), n.end(), std::back_inserter(removed), less);
    std::set_difference(n.begin(), n.end(), o.begin(), o.end(), std::back_inserter(added), less);
    for (const ExcludeStruct* p : removed)
        mvecRemovedExcludeStructs.push_back(std::make_shared<const ExcludeStruct>(*p));
    for (const ExcludeStruct* p : added)
        mvecAddedExcludeStructs.push_back(std::make_shared<const ExcludeStruct>(*p));
}

void WSSpecDiff::CheckPhaseScaling(const Spec& pOld, const Spec& pNew)
{
    const auto& rOld = pOld->GetPhaseAndVarIDToScaleStructMap();
    const auto& rNew = pNew->GetPhaseAndVarIDToScaleStructMap();
    for (const auto& entry : rOld)
        if (rNew.find(entry.first) == rNew.end())
            msetRemovedPhaseScaling.insert(entry.first);
    mmapPhaseScaling = rNew;
}

void WSSpecDiff::CheckBatchYVariableTreatment(const Spec& pOld, const Spec& pNew)
{
    if ((Container(*pOld).GetDataType() & NCDataContainerBase::eBatch) == 0)
        return;
    const std::vector<unsigned int> oldVars = YVariables(*pOld);
    const std::vector<unsigned int> newVars = YVariables(*pNew);
    auto contains = [](const std::vector<unsigned int>& v, unsigned int x) {
        return std::find(v.begin(), v.end(), x) != v.end();
    };
    for (unsigned int v : oldVars) {
        if (!contains(newVars, v))
            continue;
        const BatchYVarTreatment* a = pOld->GetYBlock().GetBatchYVarTreatment(v);
        const BatchYVarTreatment* b = pNew->GetYBlock().GetBatchYVarTreatment(v);
        if (a && !b)
            mmapBatchYVarTreatments[v] = nullptr;
        else if (!a && b)
            mmapBatchYVarTreatments[v] = CopyOf(b);
        else if (a && b && (a->miTreatment != b->miTreatment || a->mstrAlignByBatch != b->mstrAlignByBatch))
            mmapBatchYVarTreatments[v] = CopyOf(b);
    }
    for (unsigned int v : newVars)
        if (!contains(oldVars, v))
            mmapBatchYVarTreatments[v] = CopyOf(pNew->GetYBlock().GetBatchYVarTreatment(v));
}

bool WSSpecDiff::GetIsPhaseOrderChanged() const
{
    if (!mvecOldPhaseOrder.empty())
        return mvecNewPhaseOrder != mvecOldPhaseOrder;
    for (std::size_t i = 1; i < mvecNewPhaseOrder.size(); ++i)
        if (mvecNewPhaseOrder[i] < mvecNewPhaseOrder[i - 1])
            return true;
    return false;
}
