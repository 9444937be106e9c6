// Scalings the workset decides itself: phase-specific scalings, frozen
// weights and centres, the whole-workset weight of a term and whether the
// default local-centring values go with the pipe; and the batch Y-variable
// treatments of the Y block.
#include <algorithm>
#include <cmath>

#include "nc/dataset/BatchAligner.h"
#include "nc/dataset/FullCompoundDataset.h"
#include "nc/dataset/LocalCenteringData.h"
#include "nc/dataset/Variables.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"
#include "nc/util/ncprogr.h"
#include "nc/workset/BlockData.h"
#include "nc/workset/BlockPipe.h"
#include "nc/workset/BlockSpec.h"
#include "nc/workset/ModelTerm.h"
#include "nc/workset/WSSpec.h"
#include "utl/Precondition.h"
#include "utl/UserComm.h"

using NCMissing::kMis;
using NCMissing::kMisDouble;

namespace
{
// Stands in for a phase-scaled variable that has no stored entry at all. Callers hand out its
// address, so it has to be one shared object and not a temporary.
const ScaleStruct& DefaultUV()
{
    // Never destroyed: calls made while the process exits use it.
    static const ScaleStruct& oUVScale = *new ScaleStruct();
    return oUVScale;
}

// The one-variable, unlagged variable of a term, or 0.
unsigned int SimpleVariable(const ModelTerm* t)
{
    // Variable identifiers are read from position 1 on. The answer is 0 for a null term, a product
    // or power such as order 2, and a lagged term, so callers treat 0 as "cannot be phase-scaled".
    return t && t->GetTermOrder() == 1 && !t->HasLags() ? t->GetMotherVariables()[1] : 0u;
}
} // namespace

// An index without a term gives false, because SimpleVariable answers 0 for null.
bool WorksetSpec::HasPhaseSpecificScaling(int ix) const
{
    const unsigned int v = SimpleVariable(GetModelTerm(ix));
    return v != 0 && mPhaseScaledVars.count(v) != 0;
}

// Phase lookup goes from specific to general: the entry of the phase, then the entry with the
// empty phase, then the default scale. A term that is not phase-scaled gets its ordinary scale,
// and only an index without a term gives null here. The pointer may lead into mPhaseScaleMap, so
// the caller does not own it and sees later changes to that entry.
const ScaleStruct* WorksetSpec::GetScale(int ix, const char* szPhase) const
{
    if (mPhaseScaledVars.empty())
        return GetScale(ix);
    const ModelTerm* t = GetModelTerm(ix);
    if (!t)
        return nullptr;
    const unsigned int v = SimpleVariable(t);
    if (v == 0 || !mPhaseScaledVars.count(v))
        return GetScale(ix);
    // A null phase is looked up as the empty phase, which makes the second search repeat the first
    // without harm.
    auto it = mPhaseScaleMap.find(PhaseAndVarID(szPhase ? szPhase : "", v));
    if (it == mPhaseScaleMap.end())
        it = mPhaseScaleMap.find(PhaseAndVarID("", v));
    return it != mPhaseScaleMap.end() ? &it->second : &DefaultUV();
}

// Writes the scales of one phase into the X and Y blocks, although the method is const: the blocks
// are reached through pointers. Phase 0 returns early, so the scales of the phase set last stay in
// place. The fallbacks are the same as in GetScale with a phase, and the two must be changed
// together.
void WorksetSpec::SetPhaseSpecificScaling(int iPhase) const
{
    if (iPhase == 0 || mPhaseScaledVars.empty())
        return;
    const auto pProject = GetProject();
    const NCVariables* pVariables = pProject ? &std::as_const(*pProject).GetVariables() : nullptr;
    const std::string phase = GetClassPhaseName(iPhase);
    const int nx = mpXBlock->SizeTerms();
    for (const unsigned int v : mPhaseScaledVars) {
        const NCUIntVector mother{v};
        const ModelTerm term(&mother, TermLagInfoVector{}, pVariables);
        const int ix = GetIndex(&term);
        // A phase-scaled variable need not be a term of this workset; it is then passed over in
        // silence.
        if (ix < 1)
            continue;
        auto it = mPhaseScaleMap.find(PhaseAndVarID(phase, v));
        if (it == mPhaseScaleMap.end())
            it = mPhaseScaleMap.find(PhaseAndVarID("", v));
        const ScaleStruct& s = it != mPhaseScaleMap.end() ? it->second : DefaultUV();
        // Term indexes run through X first and then Y. With 5 X terms, index 5 is the last X term
        // and index 7 is term 2 of the Y block.
        if (ix <= nx)
            mpXBlock->SetScale(ix, &s);
        else
            mpYBlock->SetScale(ix - nx, &s);
    }
}

// Null means that the variable has no treatment, which GetAlignByBatch and SetAlignByBatch both
// check for.
const BatchYVarTreatment* WorksetSpec::GetBatchYVarTreatment(unsigned int uVarID) const
{
    return mpYBlock->GetBatchYVarTreatment(uVarID);
}

void WorksetSpec::SetBatchYVarTreatment(unsigned int uVarID, const BatchYVarTreatment* pTreatment)
{
    mpYBlock->SetBatchYVarTreatment(uVarID, pTreatment);
}

// Returns a reference, so a variable without a treatment needs a lasting empty string to refer to.
const std::string& WorksetSpec::GetAlignByBatch(unsigned int uVarID) const
{
    // Never destroyed: calls made while the process exits use it.
    static const std::string& sEmpty = *new std::string();
    const BatchYVarTreatment* p = GetBatchYVarTreatment(uVarID);
    return p ? p->mstrAlignByBatch : sEmpty;
}

// With phase iterations in the project, only an empty batch name is accepted; the exception comes
// before anything has changed. A variable without a treatment is left without one, as no new
// treatment is made here.
void WorksetSpec::SetAlignByBatch(const std::string& strBatch, unsigned int uVarID)
{
    const auto pProject = GetProject();
    if (pProject && std::as_const(*pProject).GetObservations().GetRawPhaseIterationID() > 0 && !strBatch.empty())
        throw Exception(ExceptionMessage("Only average alignment is supporter with phase iterations!"));
    if (const BatchYVarTreatment* p = GetBatchYVarTreatment(uVarID)) {
        // The whole treatment is replaced, so it is copied first to carry its other settings over
        // unchanged.
        BatchYVarTreatment copy(*p);
        copy.mstrAlignByBatch = strBatch;
        SetBatchYVarTreatment(uVarID, &copy);
    }
}

// Keeps its own copy, so the caller's aligner may go away afterwards. An override set earlier is
// replaced.
void WorksetSpec::SetBatchAlignerOverride(const BatchAligner& aligner)
{
    mpBatchAlignerOverride = std::make_unique<BatchAligner>(aligner);
}

// ---- frozen scaling ---------------------------------------------------------------------------

void WorksetSpec::SetFrozenWeightsAndCenter(const VarAndPhaseToWeightAndCenterMap& weights, bool bPercentOfMean,
                                            bool bInvertWeight)
{
    // Every phase-scaled variable must be known before the main loop, which keeps an entry in
    // mPhaseScaleMap only for those. If ("", 7) is visited before ("P1", 7), a single pass would
    // drop the first one, and the other phases of variable 7 would lose their fallback.
    for (const auto& e : weights)
        if (!e.first.mstrPhase.empty())
            mPhaseScaledVars.insert(e.first.muVarID);
    const auto pProject = GetProject();
    const NCVariables* pVariables = pProject ? &std::as_const(*pProject).GetVariables() : nullptr;
    for (const auto& [key, wc] : weights) {
        ScaleStruct s;
        const double W = wc.mdWeight;
        if (W == 0)
            throw NCInternalError("WorksetSpec::SetFrozenWeightsAndCenter",
                                  ExceptionMessage("rWeightAndCenter.mdWeight != 0"));
        // A missing weight leaves the base scale and modifier of a new ScaleStruct, so an entry
        // can freeze the centre alone.
        if (W != kMisDouble) {
            // Percent of mean is tested first and takes the weight as given, whatever
            // bInvertWeight says. Otherwise a weight of 1 means no scaling, unless it is to be
            // inverted. The sign is dropped: -4 is stored as 4, or as 0.25 when inverted.
            if (bPercentOfMean) {
                s.meBaseScale = ScaleE::PercentOfMean;
                s.mfModifier = static_cast<float>(std::fabs(W));
            } else if (W == 1 && !bInvertWeight) {
                s.meBaseScale = ScaleE::None;
                s.mfModifier = 1.0f;
            } else {
                s.meBaseScale = ScaleE::Frozen;
                s.mfModifier = static_cast<float>(bInvertWeight ? std::fabs(1 / W) : std::fabs(W));
            }
        }
        const double C = wc.mdCenter;
        if (C != kMisDouble) {
            s.mfOffset = static_cast<float>(C);
            // A centre of 0 normally means no centring, but with percent of mean it is kept as a
            // frozen centre of 0.
            s.meCenter = C != 0 || bPercentOfMean ? CenterTypeE::Frozen : CenterTypeE::None;
        }
        // Only entries for the empty phase reach the blocks here. Those with a phase name wait in
        // the map until SetPhaseSpecificScaling or GetScale asks for them.
        if (key.mstrPhase.empty()) {
            const NCUIntVector mother{key.muVarID};
            const ModelTerm term(&mother, TermLagInfoVector{}, pVariables);
            const int ix = GetIndex(&term);
            // The user is told, if there is anyone to tell, and the loop goes on: the entry can
            // still be stored in the phase map below.
            if (ix < 1) {
                if (UserComm* p = UserComm::GetUserComm())
                    p->InformUser(UserCommMessage(ExceptionMessage("Scaling cannot be set for excluded "
                                                                   "variables:M{1},('{2}').") %
                                                  miModelNumber % term.GetPrimaryUserID(pVariables)),
                                  UserCommMessage(ExceptionMessage("Dialog caption", "Workset")), 0);
            } else if (ix <= mpXBlock->SizeTerms()) {
                mpXBlock->SetScale(ix, &s);
            } else {
                mpYBlock->SetScale(ix - mpXBlock->SizeTerms(), &s);
            }
        }
        if (mPhaseScaledVars.count(key.muVarID))
            mPhaseScaleMap[key] = s;
    }
    // Phase-scaled variables without an entry for the empty phase get the default scale in their
    // block, which is also what GetScale falls back to for them. Otherwise the block would keep
    // whatever scale it had before.
    const ScaleStruct uv;
    for (const unsigned int v : mPhaseScaledVars) {
        if (mPhaseScaleMap.count(PhaseAndVarID("", v)))
            continue;
        const NCUIntVector mother{v};
        const ModelTerm term(&mother, TermLagInfoVector{}, pVariables);
        const int ix = GetIndex(&term);
        if (ix < 1)
            continue;
        if (ix <= mpXBlock->SizeTerms())
            mpXBlock->SetScale(ix, &uv);
        else
            mpYBlock->SetScale(ix - mpXBlock->SizeTerms(), &uv);
    }
}

// Finds the weight and offset by building a temporary block with just this term, and the single
// variables it is made of, over the observations of the whole workset, and reading them from the
// pipe of that block. Both results are set to missing first and stay so on every early return, so
// the caller must test for missing.
void WorksetSpec::GetTermWeightAndOffset(const ColumnTerm* pTerm, const VariableExcludeStructVecMap* pExclusions,
                                         float* pWeight, float* pOffset, NCProgress* pProgress) const
{
    DV_PRECONDITION(pTerm && pWeight && pOffset);
    *pWeight = kMis;
    *pOffset = kMis;
    const int ixTerm = GetIndex(pTerm);
    const ModelTerm* pModelTerm = GetModelTerm(ixTerm);
    if (!pModelTerm)
        return;
    const auto pProject = GetProject();
    const NCVariables* pVariables = pProject ? &std::as_const(*pProject).GetVariables() : nullptr;
    BlockSpec temp(GetDataContainer());
    temp.CopyDSData(*mpXBlock);
    const NCIntVector all = GetObsToUse(0, false);
    if (pProgress && pProgress->IsBreakPressed())
        return;
    temp.SetObservations(&all);
    // The scale is asked for without a phase. A term with no scale or transform of its own keeps
    // what the temporary block gives it.
    auto add = [&](const ModelTerm& t, int ix) {
        const int k = temp.AddModelTerm(new ModelTerm(t));
        if (const ScaleStruct* s = GetScale(ix))
            temp.SetScale(k, s);
        if (const TransformStruct* tr = GetTransform(ix))
            temp.SetTransform(k, tr);
    };
    // For x1*x2, x1 and x2 are added before the product. One that is a term of the workset brings
    // its own scale and transform; one that is not is added bare.
    if (pModelTerm->GetTermOrder() > 1)
        for (int m = 1; m <= pModelTerm->GetTermOrder(); ++m) {
            const NCUIntVector mother{pModelTerm->GetMotherVariables()[m]};
            const ModelTerm single(&mother, TermLagInfoVector{}, pVariables);
            const int ix = GetIndex(&single);
            if (ix >= 1)
                add(*GetModelTerm(ix), ix);
            else
                temp.AddModelTerm(new ModelTerm(single));
        }
    add(*pModelTerm, ixTerm);
    std::unique_ptr<BlockData> pData;
    std::unique_ptr<BlockPipe> pPipe;
    {
        // Messages are muted only while the temporary pipe is built, and the inner scope ends the
        // muting.
        UserCommSwitcher<MuteUserComm> mute;
        pPipe = temp.GetPipe(&pData, pExclusions, true, true, nullptr, nullptr, 0, false, nullptr);
    }
    if (!pPipe || !pData)
        return;
    const int k = pData->mColumnTerms.Find(*pTerm);
    if (k < 1)
        return;
    const long double sd = pData->mMatrix.GetColumnStdDev(k, -1.0f);
    // A column without spread has no usable weight. The negated comparison also catches NaN, which
    // "sd <= 1e-20" would let through.
    if (sd == kMisDouble || !(sd > 1e-20L))
        return;
    // The pipe is asked about this one term, so its answer is at position 1 even though the block
    // may hold more columns.
    ColumnTerms one;
    one.AppendTerm(*pTerm);
    *pOffset = pPipe->GetTermOffsets(one)[1];
    *pWeight = pPipe->GetTermWeights(one)[1];
}

// True as soon as the X variables have local centring data for these observations; Y is asked only
// when X has none. Either pipe may be null. The defaults are handed on by address in both calls.
bool WorksetSpec::ShouldSaveLocalCenteringDefaults(DefaultCenterValues& defaults, const BlockPipe* pXPipe,
                                                   const BlockPipe* pYPipe, const NCIntVector& observationsToUse) const
{
    if (defaults.SizeVars() == 0)
        return false;
    const auto pContainer = GetDataContainer();
    const ObservationInfoVector& all = pContainer->GetObservationInfoVector();
    ObservationInfoVector records;
    for (const int o : observationsToUse) {
        // Observation numbers start at 1, and one outside the container is an internal error and
        // not something to skip.
        if (o < 1 || o > all.Size())
            throw NCInternalError("WorksetSpec::ShouldSaveLocalCenteringDefaults");
        records.push_back(all[o]);
    }
    const auto pProject = GetProject();
    const auto pLocal = pProject ? std::as_const(*pProject).GetLocalCenteringData() : nullptr;
    if (!pLocal)
        return false;
    if (pXPipe) {
        const auto pVars = pXPipe->GetVariables(false);
        if (pVars && pLocal->HasLocalCenteringData(*pVars, records, &defaults))
            return true;
    }
    if (pYPipe) {
        const auto pVars = pYPipe->GetVariables(false);
        return pVars && pLocal->HasLocalCenteringData(*pVars, records, &defaults);
    }
    return false;
}

// ---- monotonic columns ---------------------------------------------------------------------

bool IsIncreasing(int iColumn, const NCIntVector& rows, const NCDataMatrix<float>& data, const NCIntVector* pBeginnings)
{
    // A column outside the matrix is not increasing, while a column with no usable values is,
    // since nothing contradicts it.
    if (iColumn < 1 || iColumn > data.SizeColumns())
        return false;
    int iNext = 2;
    bool bHave = false;
    float last = 0;
    for (const int r : rows) {
        if (r < 1 || r > data.SizeRows())
            continue;
        // A new beginning forgets the last value, so each stretch is judged alone. With beginnings
        // 1 and 5, a fall from 9 in row 4 to 1 in row 5 is allowed. Counting starts at the second
        // beginning because nothing precedes the first, and the loop can pass several when rows
        // are left out. Rows are expected in ascending order.
        if (pBeginnings)
            while (iNext <= pBeginnings->Size() && r >= (*pBeginnings)[iNext]) {
                bHave = false;
                ++iNext;
            }
        const float x = data[r][iColumn];
        if (NCDataMatrix<float>::IsMissing(x))
            continue;
        // Equal neighbours pass: 1, 2, 2, 3 is increasing and 1, 3, 2 is not. Missing values are
        // skipped above, so the comparison reaches across them.
        if (bHave && x < last)
            return false;
        last = x;
        bHave = true;
    }
    return true;
}
