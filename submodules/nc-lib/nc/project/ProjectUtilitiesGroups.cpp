// Class-model groups: creating the missing class models of a group from its
// mother workset, keeping the mother in step with its children, and listing
// a group's models.
#include <algorithm>
#include <map>
#include <set>
#include <typeinfo>
#include <vector>

#include "nc/dataset/BatchAligner.h"
#include "nc/model/ModelInfo.h"
#include "nc/project/Project.h"
#include "nc/project/ProjectUtilities.h"
#include "nc/util/NCError.h"
#include "nc/util/ncprogr.h"
#include "nc/workset/ModelTerm.h"
#include "nc/workset/PSData.h"
#include "nc/workset/PSPipe.h"
#include "nc/workset/WSSpec.h"

namespace
{
// Builds child worksets and class models for the classes of a group that have none yet, then
// brings the group's mother workset into line with its children. The updater gathers the
// children's terms and observations, first from the models already in the project, then from each
// newly saved one. It writes to the mother only at the end, and only if the check context reported
// a change. One workset ID shared by mother and children holds the group together.
constexpr unsigned int kGroupPCAClass = 0x401u;
constexpr unsigned int kPLSClass = 0x402u;

bool IsDAType(unsigned int uType)
{
    // The bits above the low byte decide: 0x501 >> 8 is 5 and passes, 0x401 >> 8 is 4 and fails.
    return (uType >> 8) == 5u;
}
} // namespace

// ---- the term order ---------------------------------------------------------------------------------

bool ProjectUtilities::ModelTermLessWithoutClassCheck::operator()(const std::shared_ptr<const ModelTerm>& a,
                                                                  const std::shared_ptr<const ModelTerm>& b) const
{
    // Terms are ordered by length, then position by position by variable ID and lag. Classes are
    // not compared, so copies of one term limited to different classes are the same map key. A
    // term over {9} comes before {3, 5} because it is shorter, and {3, 5} before {3, 7}.
    const NCUIntVector& va = a->GetMotherVariables();
    const NCUIntVector& vb = b->GetMotherVariables();
    if (va.Size() != vb.Size())
        return va.Size() < vb.Size();
    for (int k = 1; k <= va.Size(); ++k) {
        if (va[k] != vb[k])
            return va[k] < vb[k];
        const TermLagInfo la = a->GetLag(k);
        const TermLagInfo lb = b->GetLag(k);
        // Both directions are tested, because only when neither lag is less is this position a tie
        // and the next one decides.
        if (la < lb)
            return true;
        if (lb < la)
            return false;
    }
    // Equal terms must give false, as std::map demands a strict order.
    return false;
}

// ---- the mother updater -----------------------------------------------------------------------------

struct ProjectUtilities::MotherWSUpdater::State
{
    // The class numbers of the children that hold each term. The keys are copies, so they do not
    // depend on a child's workset staying alive.
    std::map<std::shared_ptr<const ModelTerm>, std::set<int>, ModelTermLessWithoutClassCheck> mTermClasses;
    std::set<int> mObservations;
    bool mbCannotUpdate = true;
};

ProjectUtilities::MotherWSUpdater::MotherWSUpdater(const std::shared_ptr<const WorksetSpec>& pMother)
    : mpState(std::make_unique<State>())
{
    // For anything but an existing mother workset, AddChild gathers nothing and UpdateMotherWS
    // changes nothing.
    mpState->mbCannotUpdate = !pMother || !pMother->IsMotherWorkset();
}

// Defined where State is complete, which the unique_ptr needs to delete it.
ProjectUtilities::MotherWSUpdater::~MotherWSUpdater() = default;

bool ProjectUtilities::MotherWSUpdater::CanUpdate() const
{
    return !mpState->mbCannotUpdate;
}

// Has to be called for every child, old or new, before UpdateMotherWS, which removes the terms and
// observations of the mother that no child reported.
void ProjectUtilities::MotherWSUpdater::AddChild(const std::shared_ptr<const WorksetSpec>& pChild, int iClass,
                                                 unsigned int uType)
{
    if (mpState->mbCannotUpdate || !pChild)
        return;
    for (int i = 1; i <= pChild->SizeTerms(); ++i)
        if (const ModelTerm* pTerm = pChild->GetModelTerm(i))
            mpState->mTermClasses[std::make_shared<const ModelTerm>(*pTerm)].insert(iClass);
    // A child without observations adds none; the workset tells the user so.
    for (const int i : pChild->GetObsToUse(iClass, IsDAType(uType)))
        mpState->mObservations.insert(i);
}

void ProjectUtilities::MotherWSUpdater::UpdateMotherWS(const std::shared_ptr<WorksetSpec>& pMother, unsigned int uType)
{
    if (!pMother)
        return;
    // The mother is saved through its project, which must be a full project.
    const auto pProject = std::dynamic_pointer_cast<NCProject>(pMother->GetProject());
    // Tested before the question whether an update is needed, so a mother outside a full project
    // throws even when nothing would be written.
    if (!pProject)
        throw std::bad_cast();
    if (mpState->mbCannotUpdate || !mbUpdateNeeded)
        return;
    std::set<int> used = pMother->GetUsedClassNums();
    used.erase(0);
    const std::size_t C = used.size();
    if (C == 0)
        return;

    // The index moves on only if the term at place i stays. After a removal the same place is read
    // again, otherwise the following term would be skipped.
    for (int i = 1; i <= pMother->SizeTerms();) {
        const ModelTerm* pTerm = pMother->GetModelTerm(i);
        if (!pTerm) {
            ++i;
            continue;
        }
        const auto key = std::make_shared<const ModelTerm>(*pTerm);
        const auto it = mpState->mTermClasses.find(key);
        if (it == mpState->mTermClasses.end()) {
            pMother->RemoveTerm(i); // the next term moves into place i
            continue;
        }
        // A term that some classes lack is limited to those that still have it. With used classes
        // {1, 2, 3} and the term found in children 1 and 3, the size 2 is below 3 and a copy
        // limited to {1, 3} is added.
        if (it->second.size() < C) {
            // X terms are numbered first: with four of them, term 4 is X and term 5 is Y. The
            // count is read afresh because removals shift the border.
            const BlockE::Block eBlock = i <= pMother->SizeX(-1) ? BlockE::X : BlockE::Y;
            auto pRestricted = new ModelTerm(*pTerm);
            const std::set<std::int32_t> classes(it->second.begin(), it->second.end());
            pRestricted->SetClasses(&classes);
            pMother->AddTerm(pRestricted, eBlock);
        }
        ++i;
    }

    // The union of the children's observations, compared as a set: two
    // selections of one size may still differ.
    const NCIntVector& current = pMother->GetObservations();
    // The sizes go first, since std::equal would read past the end of a shorter set. The set runs
    // in ascending order, and the selection is compared in that order.
    const bool bSame = static_cast<std::size_t>(current.Size()) == mpState->mObservations.size() &&
                       std::equal(current.begin(), current.end(), mpState->mObservations.begin());
    if (!bSame) {
        NCIntVector observations(static_cast<int>(mpState->mObservations.size()));
        int k = 1;
        for (const int i : mpState->mObservations)
            observations(k++) = i;
        pMother->SetObservations(&observations);
    }
    pProject->SaveWorkSet(pMother, nullptr, nullptr, 0, nullptr, nullptr, uType, true, 0);
}

// ---- creating the missing class models ------------------------------------------------------------

bool ProjectUtilities::CreateRemainingGroupModels(const std::shared_ptr<WorksetSpec>& pMother,
                                                  const ModelInfo* pMotherInfo, NCProject& project, unsigned int uType,
                                                  const std::map<int, BatchAligner>* pAligners,
                                                  CheckMisValContext* pContext,
                                                  const std::map<int, unsigned int>* pTypesPerClass)
{
    // Without a mother there is nothing to build, which counts as success.
    if (!pMotherInfo || !pMother)
        return true;
    std::vector<int> classes(pMotherInfo->mClassNumbers.begin(), pMotherInfo->mClassNumbers.end());
    std::set<int> existing;
    MotherWSUpdater updater(pMother);

    // The group's class models (the mother itself, listed under a negative
    // number, is no child of its own).
    if (pMother->IsMotherWorkset()) {
        for (int i = 1; i <= project.GetNumModels(); ++i) {
            const int m = project.GetModelNumber(i);
            const auto pInfo = project.GetModelInfo(m);
            if (!pInfo || pInfo->muWorksetID != pMother->GetUniqueID() || m < 0)
                continue;
            // Existing children are reported as well; with only the new ones, the update would
            // strip the mother of terms that just the older models use.
            existing.insert(pInfo->miClassNumber);
            if (updater.CanUpdate())
                updater.AddChild(project.GetWSSpec(m), pInfo->miClassNumber, pInfo->meModelType);
        }
    }
    // Type 0 leaves the choice to the mother: 0x402 if it has Y terms, otherwise 0x401.
    // pTypesPerClass can still replace it for single classes.
    if (uType == 0)
        uType = pMother->SizeY(-1) > 0 ? kPLSClass : kGroupPCAClass;

    CheckMisValContext local;
    CheckMisValContext& context = pContext ? *pContext : local;

    NCProgress progress(
        ExceptionMessage("Building Workset").ToString(std::locale()), 0.0f, static_cast<float>(classes.size()), true,
        true, true,
        ExceptionMessage("Do you really want to abort the construction of the workset?").ToString(std::locale()));
    progress.SetValueInternal(0.0f);

    // Batch phases follow the mother's phase order (one phase number per
    // class name, in the order the user gave), not their numbers: the
    // classes in that list's order. A phase listed twice is made once (made
    // again, it would be a second model of the same phase), and an empty
    // order, as a mother without class names has, keeps the classes as they
    // are rather than dropping every one.
    if (pMother->IsMotherWorkset() && project.HasPhases()) {
        const std::vector<std::int32_t>& order = pMother->GetPhaseOrder();
        // With classes {1, 2, 3} and order {3, 1, 3}, the result is {3, 1}: the second 3 is passed
        // over, and 2 drops out because the order does not name it.
        if (!order.empty() && pMother->GetClasses().size() == order.size()) {
            std::vector<int> ordered;
            for (const int c : order)
                if (std::find(classes.begin(), classes.end(), c) != classes.end() &&
                    std::find(ordered.begin(), ordered.end(), c) == ordered.end())
                    ordered.push_back(c);
            classes = std::move(ordered);
        }
    }

    bool bResult = true;
    int iFirstSaved = 0;
    for (std::size_t k = 1; k <= classes.size(); ++k) {
        if (progress.IsBreakPressed())
            return false;
        const int c = classes[k - 1];
        if (c < 1 || existing.count(c) != 0)
            continue;
        auto pChild = WorksetSpec::Create(*pMother);
        // Asked for anew in each pass, as a child saved earlier has taken its number.
        pChild->SetModelNumber(project.GetNextFreeModelNumber());
        // The mother's ID makes the child a member of the group; the scan above and
        // GetModelGroupNumbers find models by it. The mother flag is then cleared, as the child
        // starts as a copy of the mother.
        pChild->SetID(pMother->GetUniqueID(), pMother->GetDataContainer());
        pChild->SetMotherWorkset(false);
        // A class that cannot be set is passed over without making the result false. Such an early
        // continue has to stay ahead of the sub-range push, which is popped at the end of the
        // pass.
        if (!pChild->SetClass(c))
            continue;
        if (pAligners)
            if (const auto it = pAligners->find(c); it != pAligners->end())
                pChild->SetBatchAlignerOverride(it->second);

        progress.PushSubRangeInternal(static_cast<float>(k - 1), static_cast<float>(k), "");
        unsigned int uChildType = uType;
        if (pTypesPerClass)
            if (const auto it = pTypesPerClass->find(c); it != pTypesPerClass->end())
                uChildType = it->second;
        std::shared_ptr<PSData> pData;
        const auto pPipe = pChild->GetPipeAndCheckMisVal(&pData, &context, c, static_cast<int>(uChildType), true, true,
                                                         true, false, &progress);
        // One failed pipe makes the whole call return false, but the remaining classes are still
        // built.
        if (!pPipe) {
            bResult = false;
        } else if (project.SaveWorkSet(pChild, pPipe, pData.get(), 0, nullptr, nullptr, uChildType, true, 0)) {
            if (iFirstSaved == 0)
                iFirstSaved = pChild->GetModelNumber();
            if (context.mbChanged)
                updater.mbUpdateNeeded = true;
            updater.AddChild(pChild, c, uChildType);
        }
        progress.PopSubRange();
        progress.SetValueInternal(static_cast<float>(k));
    }

    // Runs after the loop, when the children have all been reported. The mother is saved under its
    // own model type, not the children's.
    updater.UpdateMotherWS(pMother, pMotherInfo->meModelType);
    if (iFirstSaved != 0)
        project.SetActiveModel(iFirstSaved, false);
    return bResult;
}

bool ProjectUtilities::GetModelGroupNumbers(const NCProject& project, unsigned int uGroup, std::vector<int>& rNumbers)
{
    // Negative numbers are kept here, so the mother is listed along with its children. False means
    // that no model has this workset ID.
    rNumbers.clear();
    for (int i = 1; i <= project.GetNumModels(); ++i) {
        const int m = project.GetModelNumber(i);
        if (const auto pInfo = project.GetModelInfo(m); pInfo && pInfo->muWorksetID == uGroup)
            rNumbers.push_back(m);
    }
    return !rNumbers.empty();
}
