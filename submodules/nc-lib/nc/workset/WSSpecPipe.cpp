// Workset pipe building: the preprocessing pipe and data of a model type,
// with or without the data checks.
#include <algorithm>
#include <set>

#include "nc/dataset/FullCompoundDataset.h"
#include "nc/dataset/LocalCenteringData.h"
#include "nc/dataset/Variables.h"
#include "nc/util/MissingValue.h"
#include "nc/util/NCError.h"
#include "nc/util/ncprogr.h"
#include "nc/workset/BlockData.h"
#include "nc/workset/BlockPipe.h"
#include "nc/workset/BlockSpec.h"
#include "nc/workset/ExcludeValuesContainer.h"
#include "nc/workset/ModelTerm.h"
#include "nc/workset/PSData.h"
#include "nc/workset/PSPipe.h"
#include "nc/workset/WSSpec.h"
#include "utl/Precondition.h"
#include "utl/UserComm.h"

using NCMissing::kMis;
using NCMissing::kMisInt;

namespace
{
// Without a registered UserComm the message is dropped silently, so callers must still signal
// failure themselves; the build does so by returning null.
void Fatal(const ExceptionMessage& message, const char* szCaption)
{
    if (UserComm* p = UserComm::GetUserComm())
        p->FatalError(UserCommMessage(message), UserCommMessage(ExceptionMessage("Dialog caption", szCaption)));
}

// A null progress counts as not pressed, so builds started without one simply cannot be
// interrupted.
bool BreakPressed(const NCProgress* pProgress)
{
    return pProgress && pProgress->IsBreakPressed();
}

// Undoes what a build adds to the workset for its own use, on every way out:
// the temporary lagged mothers of both blocks and the blocks' observation lists.
class BuildScope
{
public:
    // The scope keeps references, so the workset and both blocks must outlive it. It is filled
    // through the two public members as the build adds mothers.
    BuildScope(const WorksetSpec& ws, BlockSpec& x, BlockSpec& y) : mrWorkset(ws), mrX(x), mrY(y) {}
    ~BuildScope()
    {
        // The destructor may run while another exception unwinds the build, and a second one
        // escaping here would end the program.
        try {
            // No data or pipe is passed: on an early exit they are dropped with the build, and
            // being declared after the scope they are already destroyed when this runs.
            Restore(mrX, mpXAdded, nullptr);
            Restore(mrY, mpYAdded, nullptr);
            mrX.SetObservations(nullptr);
            mrY.SetObservations(nullptr);
        } catch (...) {
        }
    }
    BuildScope(const BuildScope&) = delete;
    BuildScope& operator=(const BuildScope&) = delete;

    // Takes the added mothers out of the block, its data and its pipe.
    void Restore(BlockSpec& block, std::unique_ptr<std::vector<ModelTerm>>& rpAdded, BlockData* pData,
                 BlockPipe* pPipe = nullptr)
    {
        // Null means that nothing was added or that the block has already been restored.
        if (!rpAdded)
            return;
        // Moving the list out empties the member, so the destructor's later call returns at the
        // check above and the terms are not removed twice.
        const auto pAdded = std::move(rpAdded);
        // The pipe knows columns, not model terms, so the added terms are first translated to
        // their column terms.
        if (pPipe) {
            const auto pProject = mrWorkset.GetProject();
            std::vector<std::shared_ptr<const ModelTerm>> terms;
            for (const auto& t : *pAdded)
                terms.push_back(std::make_shared<const ModelTerm>(t));
            pPipe->RemoveColumnTerms(GetColumnTerms(&terms, std::as_const(*pProject).GetVariables()));
        }
        mrWorkset.RemoveModelTerms(pAdded.get(), &block, pData);
    }

    std::unique_ptr<std::vector<ModelTerm>> mpXAdded;
    std::unique_ptr<std::vector<ModelTerm>> mpYAdded;

private:
    const WorksetSpec& mrWorkset;
    BlockSpec& mrX;
    BlockSpec& mrY;
};
} // namespace

// Builds without checking the data values and without a progress, so it cannot be interrupted. The
// model type is turned into the flags that _GetPipe works with.
std::shared_ptr<PSPipe> WorksetSpec::GetPipe(std::shared_ptr<PSData>* ppData, int iClass, int eType, bool bScale,
                                             bool bTransform, bool bNoBatchPreprocessing) const
{
    CheckMOCABlocks(eType, mpXBlock.get());
    bool bX = false, bY = false, bXY = false, bDA = false;
    TranslateModelEnumToBools(eType, bX, bY, bXY, bDA);
    return _GetPipe(ppData, iClass, bX, bY, bScale, bTransform, bXY, bDA, bNoBatchPreprocessing, nullptr);
}

// Builds the X part, then the Y part, and joins them in one PSPipe. Null means no model: a break,
// a failed sanity check, no observations, or a block that gave no pipe. The blocks are changed
// during the build even though the method is const, and BuildScope puts them back.
std::shared_ptr<PSPipe> WorksetSpec::_GetPipe(std::shared_ptr<PSData>* ppData, int iClass, bool bXOnly, bool bYOnly,
                                              bool bScale, bool bTransform, bool bXAndY, bool bDA,
                                              bool bNoBatchPreprocessing, NCProgress* pProgress) const
{
    if (BreakPressed(pProgress))
        return nullptr;
    SetPhaseSpecificScaling(iClass);
    if (!DoSanityCheck(iClass, bXOnly, bYOnly, bXAndY, bDA))
        return nullptr;
    const NCIntVector obs = GetObsToUse(iClass, bDA);
    if (obs.Size() == 0)
        return nullptr;
    // The merged workset makes its own exclusions, scope and data, so this branch leaves before
    // any of that is set up here.
    if (bXAndY)
        return GenerateXYPipe(ppData, iClass, bScale, bTransform);
    if (ppData)
        ppData->reset();

    const auto pContainer = GetDataContainer();
    const auto pProject = pContainer->GetProject();
    DV_PRECONDITION(pProject);
    // Exclusion rules are grouped by the first mother variable of their column term, with key 0
    // when there is none. Mothers 7 and 9, for example, put the rule under 7, and several rules
    // may share a key.
    auto pExclusions = std::make_shared<VariableExcludeStructVecMap>();
    for (int k = 1; k <= mpExcludeValues->Size(); ++k) {
        const ExcludeStruct& rule = (*mpExcludeValues)[k];
        const NCUIntVector* pMothers = rule.mColumnTerm.GetMotherVariables();
        const unsigned int uKey = pMothers && pMothers->Size() >= 1 ? (*pMothers)[1] : 0u;
        (*pExclusions)[uKey].push_back(rule);
    }

    BlockSpec& x = *mpXBlock;
    BlockSpec& y = *mpYBlock;
    // Declared after obs, so on every return the scope clears the blocks' pointers to that local
    // list before the list itself is destroyed.
    BuildScope scope(*this, x, y);
    x.SetObservations(&obs);
    y.SetObservations(&obs);

    // Default centres from the blocks that get built are collected here and handed to the finished
    // pipe further down, if they need saving.
    DefaultCenterValues centres;
    auto addCentres = [&centres](const BlockSpec& block) {
        const auto pCentres = block.GetDSData().GetDefaultCenterValues();
        if (!pCentres)
            throw NCInternalError("WorksetSpec::_GetPipe", ExceptionMessage("pCenterValues"));
        centres.Add(*pCentres);
    };
    std::unique_ptr<BlockData> pXData, pYData;
    std::unique_ptr<BlockPipe> pXPipe, pYPipe;
    if (!bYOnly) {
        // The mothers must be in the block before its pipe and data are built. The scope owns the
        // list at once, so the returns below also take them out.
        scope.mpXAdded = AddLaggedMothers(&x);
        CreateDynamicLagData();
        pXPipe = x.GetPipe(&pXData, pExclusions.get(), bScale, bTransform, nullptr, nullptr, iClass,
                           bNoBatchPreprocessing, pProgress);
        addCentres(x);
        if (!pXPipe)
            return nullptr;
        // The mothers served the build alone. They now leave the block, the data and the pipe
        // together, so that the three keep describing the same columns.
        scope.Restore(x, scope.mpXAdded, pXData.get(), pXPipe.get());
    }
    // A discriminant analysis needs the Y part even when the Y block has no terms, since its Y
    // comes from the observation classes. Otherwise an empty Y block gives a pipe with X alone.
    if (bDA || (!bXOnly && SizeY(-1) >= 1)) {
        scope.mpYAdded = AddLaggedMothers(&y);
        if (!BreakPressed(pProgress)) {
            if (bDA) {
                pYPipe = y.GetPipe(&pYData, pExclusions.get(), bScale, bTransform, mpObsClasses.get(), &mClassNames,
                                   iClass, bNoBatchPreprocessing, pProgress);
                // One class gives nothing to discriminate between: a Y matrix with a single column
                // stops here, one with two columns goes on.
                if (pYPipe && (!pYData || pYData->mMatrix.SizeColumns() < 2)) {
                    Fatal(ExceptionMessage("A discriminant analysis model requires at least two classes."), "Workset");
                    return nullptr;
                }
            } else {
                // The X branch has already created the lag data unless it was skipped, which is
                // the case for a Y-only build.
                if (bYOnly)
                    CreateDynamicLagData();
                pYPipe = y.GetPipe(&pYData, pExclusions.get(), bScale, bTransform, nullptr, nullptr, iClass,
                                   bNoBatchPreprocessing, pProgress);
            }
        }
        addCentres(y);
        if (!pYPipe) {
            Fatal(ExceptionMessage("The Y-block does not contain any data."), "Building model");
            return nullptr;
        }
        scope.Restore(y, scope.mpYAdded, pYData.get(), pYPipe.get());
    }
    // A Y-only model is delivered in the X position: the Y pipe and data move there and the Y
    // position becomes null, so later code finds the block at index 0.
    if (bYOnly) {
        pXPipe = std::move(pYPipe);
        pXData = std::move(pYData);
    }
    x.SetObservations(nullptr);
    y.SetObservations(nullptr);

    // Ownership of the pipes and the exclusions passes to the PSPipe here, so pXPipe, pYPipe and
    // pExclusions must not be used below. The data stays behind for the PSData.
    auto pPipe =
        PSPipe::Create(*pProject, std::move(pXPipe), std::move(pYPipe), miModelNumber, iClass, std::move(pExclusions));
    if (ShouldSaveLocalCenteringDefaults(centres, pPipe->GetBlockPipe(0), pPipe->GetBlockPipe(1), obs))
        pPipe->SetDefaultLocalCenteringValues(centres);
    if (ppData && (pXData || pYData)) {
        // The infos are gathered in the order of obs, one for every observation used, which is
        // also the order of the classes below.
        ObservationInfoVector infos;
        const ObservationInfoVector& all = pContainer->GetObservationInfoVector();
        for (const int r : obs)
            infos.push_back(all[r]);
        std::unique_ptr<NCIntVector> pClasses;
        if (mpObsClasses) {
            // Classes start as missing and are filled where the observation number lies within
            // mpObsClasses. With obs 2 and 5 and four stored classes, the first entry gets class
            // number two of the list and the second stays kMisInt.
            pClasses = std::make_unique<NCIntVector>(obs.Size(), kMisInt);
            for (int i = 1; i <= obs.Size(); ++i)
                if (obs[i] >= 1 && obs[i] <= mpObsClasses->Size())
                    (*pClasses)(i) = (*mpObsClasses)[obs[i]];
        }
        *ppData = std::make_shared<PSData>(std::shared_ptr<const DatasetProjectServices>(pProject), std::move(pXData),
                                           std::move(pYData), std::move(infos), pClasses.get());
        // A batch model aligns by the workset's aligner when it has one.
        (*ppData)->SetBatchAligner(mpBatchAlignerOverride.get());
    }
    return pPipe;
}

// Builds from a temporary merged copy of the workset, leaving this one as it is. The copy is built
// with bXAndY false, which keeps _GetPipe from coming back here.
std::shared_ptr<PSPipe> WorksetSpec::GenerateXYPipe(std::shared_ptr<PSData>* ppData, int iClass, bool bScale,
                                                    bool bTransform) const
{
    const auto pMerged = std::make_shared<WorksetSpec>(*this, true);
    return pMerged->_GetPipe(ppData, iClass, false, false, bScale, bTransform, false, false, false, nullptr);
}

// Unlike GetPipe this is not const: the check can replace the data container and, with
// bApplyChanges, the whole workset.
std::shared_ptr<PSPipe> WorksetSpec::GetPipeAndCheckMisVal(std::shared_ptr<PSData>* ppData,
                                                           CheckMisValContext* pContext, int iClass, int eType,
                                                           bool bScale, bool bTransform, bool bApplyChanges,
                                                           bool bNoBatchPreprocessing, NCProgress* pProgress)
{
    CheckMOCABlocks(eType, mpXBlock.get());
    bool bX = false, bY = false, bXY = false, bDA = false;
    TranslateModelEnumToBools(eType, bX, bY, bXY, bDA);
    return _GetPipeAndCheckMisVal(ppData, pContext, iClass, bX, bY, bScale, bTransform, bXY, bDA, bApplyChanges,
                                  bNoBatchPreprocessing, pProgress);
}

// Builds the pipe, lets CheckBlockDataValues judge the data, and acts on its result: 0 gives up
// and returns null, 1 rebuilds from the changed workset, and other values keep the first pipe. The
// rebuilt pipe is not checked again.
std::shared_ptr<PSPipe> WorksetSpec::_GetPipeAndCheckMisVal(std::shared_ptr<PSData>* ppData,
                                                            CheckMisValContext* pContext, int iClass, bool bXOnly,
                                                            bool bYOnly, bool bScale, bool bTransform, bool bXAndY,
                                                            bool bDA, bool bApplyChanges, bool bNoBatchPreprocessing,
                                                            NCProgress* pProgress)
{
    if (pContext && pContext->mbCancelled)
        return nullptr;
    if (BreakPressed(pProgress))
        return nullptr;
    // The check needs the data even if the caller did not ask for it, so it is built into a local
    // and handed over at the end.
    std::shared_ptr<PSData> pData;
    auto pPipe =
        _GetPipe(&pData, iClass, bXOnly, bYOnly, bScale, bTransform, bXAndY, bDA, bNoBatchPreprocessing, pProgress);
    if (pContext)
        pContext->mbChanged = false;
    // Merged X and Y builds are returned unchecked, which is why the rebuild below can pass false
    // for bXAndY.
    if (pPipe && !bXAndY) {
        if (!pData)
            throw NCInternalError("WorksetSpec::_GetPipeAndCheckMisVal", ExceptionMessage("pTempData != nullptr"));
        std::shared_ptr<WorksetSpec> pClassWorkset;
        const int r = CheckBlockDataValues(pData->GetXBlock(), pData->GetYBlock(), pClassWorkset, bDA, iClass,
                                           pPipe->GetExclusions(), pPipe->GetBlockPipe(0), pPipe->GetBlockPipe(1),
                                           pContext, pProgress);
        if (r == 0) {
            pPipe.reset();
            pData.reset();
            RemoveModelSpecificColumns();
        } else if (r == 1) {
            RemoveModelSpecificColumns();
            if (pContext)
                pContext->mbChanged = true;
            pPipe.reset();
            pData.reset();
            // The check may supply a changed workset through pClassWorkset. If it does not, this
            // workset is itself the source of the rebuild.
            const WorksetSpec& source = pClassWorkset ? *pClassWorkset : *this;
            pPipe = source._GetPipe(&pData, iClass, bXOnly, bYOnly, bScale, bTransform, false, bDA,
                                    bNoBatchPreprocessing, pProgress);
            // Without bApplyChanges the returned pipe still reflects the changes, while this
            // workset keeps its own specification.
            if (bApplyChanges && pClassWorkset)
                *this = *pClassWorkset;
        }
    }
    // After a rejected check this sets the caller's pointer to null, in line with the null pipe.
    if (ppData)
        *ppData = pData;
    return pPipe;
}

std::shared_ptr<PSPipe> WorksetSpec::GetDefaultPipe(std::shared_ptr<PSData>* ppData, bool* pbChanged, int iClass)
{
    const std::locale loc;
    NCProgress progress(ExceptionMessage("Building Workset").ToString(loc), 0.0f, -1.0f, true, true, false,
                        ExceptionMessage("Do you really want to abort the construction of the workset?").ToString(loc));
    CheckMisValContext context;
    const std::set<int> used = GetUsedClassNums();
    int iUse = 0;
    // A class that is not in use is replaced by the lowest one that is, as the set is sorted. With
    // classes 2 and 5 in use, asking for 5 gives 5 and asking for 3 gives 2; with none in use it
    // is 0.
    if (!used.empty())
        iUse = used.count(iClass) ? iClass : *used.begin();
    auto pPipe = GetPipeAndCheckMisVal(ppData, &context, iUse, 2, true, true, true, false, &progress);
    if (pbChanged)
        *pbChanged = context.mbChanged;
    return pPipe;
}

// ---- temporary lagged mothers -----------------------------------------------------------------

std::unique_ptr<std::vector<ModelTerm>> WorksetSpec::AddLaggedMothers(BlockSpec* pBlock) const
{
    DV_PRECONDITION(pBlock);
    const ScaleStruct uv(ScaleE::UnitVariance, CenterTypeE::Centered, 1.0f, BlockScaleTypeE::None, 0, kMis);
    std::vector<ModelTerm> added;
    std::vector<ModelTerm> lagged;
    // The lagged terms are copied out first, because the second loop adds terms to the very block
    // being walked here.
    for (int i = 1; i <= pBlock->SizeTerms(); ++i) {
        const ModelTerm& t = *pBlock->GetModelTerm(i);
        if (t.GetTermOrder() == 1 && t.HasLags())
            lagged.push_back(t);
    }
    for (const ModelTerm& t : lagged) {
        const ModelTerm mother(t, true);
        // A mother the block already has is not listed as added, so the later removal leaves it
        // alone. Two lagged terms with the same mother add it once, as the second finds it here.
        if (pBlock->GetIndex(&mother) >= 1)
            continue;
        // A mother found nowhere in the workset gets unit variance scaling and the transform of
        // its lagged term.
        const ScaleStruct* pScale = &uv;
        const TransformStruct* pTransform = pBlock->GetTransform(pBlock->GetIndex(&t));
        // Scale and transform are copied to locals so that they do not depend on pointers into a
        // block that AddModelTerm is about to change.
        TransformStruct ownTransform;
        if (pTransform)
            ownTransform = *pTransform;
        const int ixElsewhere = GetIndex(&mother);
        ScaleStruct elsewhereScale;
        // If the workset already has the mother in another place, its settings there win
        // completely. A missing transform there means none here, even when the lagged term has
        // one.
        if (ixElsewhere >= 1) {
            pScale = GetScale(ixElsewhere);
            if (pScale) {
                elsewhereScale = *pScale;
                pScale = &elsewhereScale;
            }
            pTransform = GetTransform(ixElsewhere);
            if (pTransform)
                ownTransform = *pTransform;
        }
        const bool bTransform = pTransform != nullptr;
        const int ix = pBlock->AddModelTerm(new ModelTerm(mother));
        pBlock->SetScale(ix, pScale);
        if (bTransform)
            pBlock->SetTransform(ix, &ownTransform);
        added.push_back(mother);
    }
    // Null stands for nothing added, which both Restore and RemoveModelTerms accept.
    if (added.empty())
        return nullptr;
    return std::make_unique<std::vector<ModelTerm>>(std::move(added));
}

// Takes the terms out of the block and, when pData is given, their columns out of the data. Terms
// or columns that are not found are skipped.
void WorksetSpec::RemoveModelTerms(const std::vector<ModelTerm>* pTerms, BlockSpec* pBlock, BlockData* pData) const
{
    if (!pTerms)
        return;
    DV_PRECONDITION(pBlock);
    const auto pProject = GetProject();
    const NCVariables* pVariables = pProject ? &std::as_const(*pProject).GetVariables() : nullptr;
    for (const ModelTerm& t : *pTerms) {
        const int ix = pBlock->GetIndex(&t);
        if (ix < 1)
            continue;
        pBlock->RemoveTerm(ix);
        if (!pData)
            continue;
        for (int i = 1; i <= t.GetNumExpandedColumns(); ++i) {
            const auto pColumn = t.GetColumnTerm(i, pVariables);
            // The position is looked up anew for each column because removals shift the rest: of
            // columns at 4 and 5, the second is found at 4 once the first is gone.
            const int p = pData->mColumnTerms.Find(*pColumn);
            if (p < 1)
                continue;
            // The matrix and the column terms must lose the same position together, or later
            // columns would be matched to the wrong terms.
            pData->mMatrix.RemoveColumns(p, 1);
            pData->mColumnTerms.RemoveTerm(p);
        }
    }
}

void WorksetSpec::RemoveModelSpecificColumns()
{
    // Nothing happens unless the container has a project and its type carries the one-model flag.
    // A null copy also leaves the current container in place.
    const auto pContainer = GetDataContainer();
    if (!pContainer || !(pContainer->GetDataType() & NCDataContainerBase::eForOneModelOnly) ||
        !pContainer->GetProject())
        return;
    // Other worksets and models may hold the container: the workset takes a
    // copy of its own without the columns, with the same observations.
    if (auto pWithout = pContainer->WithoutModelSpecificColumns())
        UpdateDataConteinerWithoutReset(std::move(pWithout));
}
