// The creator's scaling of terms: default scaling types, block scaling,
// modifiers, the guards that tell beforehand whether a change is allowed,
// and frozen weights and centres.
#include <map>
#include <typeinfo>

#include "nc/project/Project.h"
#include "nc/project/WorksetCreator.h"
#include "nc/util/NCError.h"
#include "nc/workset/BlockPipe.h"
#include "nc/workset/ColumnTerm.h"
#include "nc/workset/ModelTerm.h"
#include "nc/workset/PSPipe.h"
#include "nc/workset/ScaleSegment.h"
#include "nc/workset/WSSpec.h"

namespace
{
bool IsExpanded(const ModelTerm& term)
{
    return term.GetTermOrder() > 1;
}

bool IsLagged(const ModelTerm& term)
{
    return term.GetTermOrder() == 1 && term.HasLags();
}

// Stores a term's scaling. The workset refuses some combinations (block
// scaling with frozen values or of the other block's block number, a base
// scaling of an expanded term) and tells the user why; the caller learns
// it too, the terms changed before in the same call staying changed.
void StoreScale(WorksetSpec& ws, int ix, const ScaleStruct& scale)
{
    if (!ws.SetScale(ix, &scale))
        throw NCError(ExceptionMessage("Could not set scale."));
}

// A scaling with the base scaling of frozen values or percent of mean keeps
// its modifier to itself.
bool HasOwnModifier(const ScaleStruct& scale)
{
    return scale.meBaseScale == ScaleE::Frozen || scale.meBaseScale == ScaleE::PercentOfMean;
}
} // namespace

const ScaleStruct& WorksetCreator::ScaleOf(int ix, ScaleStruct& rDefault) const
{
    if (!mpNewSpec->GetModelTerm(ix))
        throw NCError(ExceptionMessage("Term index {1} is out of range.") % ix);
    const ScaleStruct* p = mpNewSpec->GetScale(ix);
    return p ? *p : rDefault;
}

void WorksetCreator::SetScale(const std::vector<int>& indexes, NCWSOptions::ScaleTypes eType)
{
    if (eType < NCWSOptions::None || eType > NCWSOptions::Ctr)
        throw NCInternalError("WorksetCreator::SetScale", ExceptionMessage("false"));
    for (const int ix : indexes) {
        ScaleStruct fallback;
        ScaleStruct scale = ScaleOf(ix, fallback);
        if (HasOwnModifier(scale))
            scale.mfModifier = 1.0f;
        scale.meBaseScale = NCWSOptions::GetBaseScaleType(eType);
        scale.meCenter = NCWSOptions::GetCenterType(eType);
        StoreScale(*mpNewSpec, ix, scale);
    }
}

void WorksetCreator::SetScaleBlockAndWeight(const std::vector<int>& indexes, int iBlock,
                                            BlockScaleTypeE::ScaleType eType)
{
    for (int ix = 1; ix <= mpNewSpec->SizeTerms(); ++ix) {
        const ScaleStruct* p = mpNewSpec->GetScale(ix);
        if (p && p->meBlockScale != BlockScaleTypeE::None && p->miBlockNo == iBlock) {
            ScaleStruct scale(*p);
            scale.meBlockScale = eType;
            StoreScale(*mpNewSpec, ix, scale);
        }
    }
    for (const int ix : indexes) {
        ScaleStruct none;
        none.meBaseScale = ScaleE::None;
        none.meCenter = CenterTypeE::None;
        ScaleStruct scale = ScaleOf(ix, none);
        scale.miBlockNo = iBlock;
        scale.meBlockScale = eType;
        StoreScale(*mpNewSpec, ix, scale);
    }
}

void WorksetCreator::SetScaleModifier(const std::vector<int>& indexes, float fModifier)
{
    for (const int ix : indexes) {
        ScaleStruct fallback; // unit variance, centred
        if (const ModelTerm* pTerm = mpNewSpec->GetModelTerm(ix); pTerm && IsExpanded(*pTerm))
            fallback.meBaseScale = ScaleE::None;
        ScaleStruct scale = ScaleOf(ix, fallback);
        if (HasOwnModifier(scale))
            continue;
        scale.mfModifier = fModifier;
        StoreScale(*mpNewSpec, ix, scale);
    }
}

int WorksetCreator::CanWeSetBaseScalingType(const std::vector<int>& indexes) const
{
    bool bLagged = false;
    for (const int ix : indexes) {
        const ModelTerm* pTerm = mpNewSpec->GetModelTerm(ix);
        if (!pTerm)
            continue;
        if (IsExpanded(*pTerm))
            return 1;
        bLagged = bLagged || IsLagged(*pTerm);
    }
    return bLagged ? 2 : 0;
}

bool WorksetCreator::CanWeSetModifier(const std::vector<int>& indexes) const
{
    for (const int ix : indexes)
        if (const ScaleStruct* p = mpNewSpec->GetScale(ix); p && p->meBaseScale == ScaleE::Frozen)
            return false;
    return true;
}

int WorksetCreator::CanWeSetBlockScaling(const std::vector<int>& indexes, int iBlock) const
{
    if (iBlock == 0)
        return 0;
    if (indexes.empty())
        return 2;
    bool bX = false, bY = false;
    for (const int ix : indexes) {
        if (const ScaleStruct* p = mpNewSpec->GetScale(ix); p && p->meBaseScale == ScaleE::Frozen)
            return 1;
    }
    for (const int ix : indexes)
        (mpNewSpec->GetBlock(ix) == BlockE::Y ? bY : bX) = true;
    if (bX && bY)
        return 2;
    const int iUser = mpNewSpec->GetVariableBlockThatUsesBlockScalingBlock(iBlock);
    const int iOwn = bY ? 1 : 0;
    return iUser != 2 && iUser != iOwn ? 3 : 0;
}

bool WorksetCreator::CalcFreezeWeights(const std::vector<int>& indexes)
{
    const bool bPhases = mrProject.HasPhases() && mrProject.GetClassNames().size() >= 2 && GetClassOnly(true) < 1;
    const auto pPipe = mpNewSpec->GetPipe(nullptr, 0, 2, true, true, bPhases);
    if (!pPipe)
        return false;

    // The weight and offset of every column term in the pipe's scalings.
    std::map<ColumnTerm, std::pair<float, float>> entries;
    for (const int iBlock : {0, 1}) {
        const BlockPipe* pBlock = pPipe->GetBlockPipe(iBlock);
        if (!pBlock)
            continue;
        for (int n = 1;; ++n) {
            const auto* pSegment = dynamic_cast<const ScaleSegment*>(pBlock->GetPipeSegment(typeid(ScaleSegment), n));
            if (!pSegment)
                break;
            for (int i = 1; i <= pSegment->Size(); ++i)
                if (const PipeScaleStruct* p = pSegment->GetEntry(i); p && p->mpTerm)
                    entries.emplace(*p->mpTerm, std::make_pair(p->mfWeight, p->mfOffset));
        }
    }

    const auto pProject = mpNewSpec->GetProject();
    const NCVariables* pVariables = pProject ? &std::as_const(mrProject).GetVariables() : nullptr;
    bool bAveraged = false;
    for (const int ix : indexes) {
        const ModelTerm* pTerm = mpNewSpec->GetModelTerm(ix);
        if (!pTerm)
            throw NCError(ExceptionMessage("Term index {1} is out of range.") % ix);
        const int n = pTerm->GetNumExpandedColumns();
        double dWeight = 0.0, dOffset = 0.0;
        for (int k = 1; k <= n; ++k) {
            const auto pColumn = pTerm->GetColumnTerm(k, pVariables);
            const auto it = pColumn ? entries.find(*pColumn) : entries.end();
            dWeight += it != entries.end() ? it->second.first : 1.0;
            dOffset += it != entries.end() ? it->second.second : 0.0;
        }
        if (n > 1) {
            dWeight /= n;
            dOffset /= n;
            bAveraged = true;
        }
        const ScaleStruct* pOld = mpNewSpec->GetScale(ix);
        ScaleStruct scale;
        scale.meBaseScale = ScaleE::Frozen;
        scale.meCenter = CenterTypeE::Frozen;
        scale.mfModifier = static_cast<float>(dWeight);
        scale.mfOffset = static_cast<float>(dOffset);
        scale.meBlockScale = pOld ? pOld->meBlockScale : BlockScaleTypeE::None;
        scale.miBlockNo = pOld ? pOld->miBlockNo : 0;
        StoreScale(*mpNewSpec, ix, scale);
    }
    return bAveraged;
}
