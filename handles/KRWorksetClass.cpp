/*
 * Builds a workset that belongs to one handle and reads the scaling in effect for its terms.
 * Construction either copies the stored workset of a model or combines datasets into a new one,
 * then takes shared ownership of the core project and shares the project's lock. Freeze weights
 * come from the workset's pipe, whose scale entries are matched with the expanded columns of a
 * term and summed. The workset has to be destroyed before the project it may still reach.
 */
#include "handles/KRWorksetClass.h"

#include <map>

#include "handles/KRProject.h"
#include "handles/KRSlot.h"
#include "nc/dataset/FullCompoundDataset.h"
#include "nc/model/ModelBase.h"
#include "nc/util/NCError.h"
#include "nc/workset/ColumnTerm.h"
#include "nc/workset/ModelTerm.h"
#include "nc/workset/PSPipe.h"
#include "nc/workset/ScaleSegment.h"
#include "nc/workset/WSSpec.h"

namespace
{
// The phase-iteration selector of a workset over every row of its datasets.
constexpr int kAllRows = -1;

std::shared_ptr<WorksetSpec> CopyOfModelWorkset(const KRXProject& project, const ModelBase& model)
{
    const auto pStored = project.GetWSSpec(model.GetModelNumber());
    if (!pStored)
        throw NCError(ExceptionMessage("Model {1} has no workset.") % model.GetModelNumber());
    // Edits through the handle go to this copy, so the workset stored with the model keeps its
    // state.
    return WorksetSpec::Create(*pStored);
}

std::shared_ptr<WorksetSpec> NewWorkset(KRXProject& project, const std::vector<int>& datasets)
{
    auto pContainer = std::make_shared<const FullCompoundDataset>(project.GetSelf(), datasets, std::set<int>{kAllRows});
    return WorksetSpec::Create(std::move(pContainer), &project.GetProjectOptions());
}
} // namespace

KRWorksetClass::KRWorksetClass(KRProject* pProject, const ModelBase& model)
    : mpWorkset(CopyOfModelWorkset(pProject->GetProject(), model)),
      mpProject(pProject->GetSharedProject()),
      mpProjectHandle(pProject)
{
    ShareProjectLock(*pProject);
}

KRWorksetClass::KRWorksetClass(KRProject* pProject, const std::vector<int>& datasets)
    : mpWorkset(NewWorkset(pProject->GetProject(), datasets)),
      mpProject(pProject->GetSharedProject()),
      mpProjectHandle(pProject)
{
    ShareProjectLock(*pProject);
}

KRWorksetClass::~KRWorksetClass()
{
    // The workset goes first: it may still reach its project on the way out.
    mpWorkset.reset();
    // The explicit resets matter: members are destroyed in reverse order of declaration, which
    // would let go of mpProject before mpWorkset.
    mpProject.reset();
}

KRWorksetClass* KRWorksetClass::ToHandle(KRWorksetClass* pNew, KRWorksetClass** ppSlot)
{
    // The slot is only prepared, not written; without a slot pNew passes straight through.
    if (ppSlot)
        KRSlot::Release<KRWorksetClass>(static_cast<const void*>(*ppSlot), pNew, KR_E_INVALID_HANDLE);
    return pNew;
}

void SumTermScaling(const PSPipe& pipe, const ModelTerm& term, const NCVariables& variables, float& rfWeight,
                    float& rfOffset)
{
    // ColumnTermLess lets a column term built afresh below find its entry, which a comparison of
    // addresses could not. The map only borrows terms and entries from the pipe, so the pipe must
    // outlive it.
    std::map<const ColumnTerm*, const PipeScaleStruct*, ColumnTermLess> entries;
    for (const int iBlock : {0, 1}) {
        const auto* pSegment = static_cast<const ScaleSegment*>(pipe.GetPipeSegment(typeid(ScaleSegment), iBlock, 1));
        if (!pSegment)
            continue;
        for (int i = 1; i <= pSegment->Size(); ++i)
            if (const PipeScaleStruct* pEntry = pSegment->GetEntry(i); pEntry && pEntry->mpTerm)
                entries.emplace(pEntry->mpTerm.get(), pEntry);
    }
    rfWeight = 0.0f;
    rfOffset = 0.0f;
    // For two expanded columns, one scaled with weight 0.5 and offset 2 and one unscaled, the sums
    // are weight 1.5 and offset 2. A term without expanded columns gives 0 for both.
    for (int i = 1; i <= term.GetNumExpandedColumns(); ++i) {
        const std::unique_ptr<ColumnTerm> pColumn = term.GetColumnTerm(i, &variables);
        if (const auto it = entries.find(pColumn.get()); it != entries.end()) {
            rfWeight += it->second->mfWeight;
            rfOffset += it->second->mfOffset;
        } else {
            rfWeight += 1.0f;
        }
    }
}

void KRWorksetClass::CalcFreezeWeights(int iTerm, float* pfWeight, float* pfOffset) const
{
    DV_PRECONDITION(pfWeight && pfOffset);
    const NCVariables& variables = mpProject->GetVariables();
    // Plain PLS without workset-type bits: the scalings of both blocks.
    const std::shared_ptr<PSPipe> pPipe = mpWorkset->GetPipe(nullptr, 0, 2, true, true, false);
    if (!pPipe)
        return;
    const ModelTerm* pTerm = mpWorkset->GetModelTerm(iTerm);
    DV_PRECONDITION(pTerm != nullptr);
    // Both outputs are set to 0 before the summing, so what the caller had in them does not count.
    SumTermScaling(*pPipe, *pTerm, variables, *pfWeight, *pfOffset);
}
