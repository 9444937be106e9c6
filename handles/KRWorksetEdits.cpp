// The edits and reads of a workset's data, terms, observations and classes
// behind the workset functions of the C interface.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "CInterface/KRErrorCodes.h"
#include "handles/KRCallerSizes.h"
#include "handles/KRErrorException.h"
#include "handles/KRFrame.h"
#include "handles/KRProject.h"
#include "handles/KRTermSettings.h"
#include "handles/KRWorksetClass.h"
#include "handles/KRWorksetServices.h"
#include "nc/dataset/CompoundDataset.h"
#include "nc/dataset/FullCompoundDataset.h"
#include "nc/dataset/VariableInfo.h"
#include "nc/dataset/Variables.h"
#include "nc/util/NCError.h"
#include "nc/workset/ModelTerm.h"
#include "nc/workset/WSSpec.h"

// Numbers the project does not know are dropped without an error; order and repeats stay. If 9 is
// unknown, {4, 9, 2, 4} becomes {4, 2, 4}.
std::vector<int> KRWorksetServices::KnownDatasets(const KRXProject& project, const std::vector<int>& numbers)
{
    std::vector<int> datasets;
    for (const int iNumber : numbers)
        if (project.GetDataSetInfo(iNumber))
            datasets.push_back(iNumber);
    return datasets;
}

void KRWorksetServices::AddDataset(const KRWorksetClass& handle, int iDataset)
{
    const std::shared_ptr<WorksetSpec> pWorkset = handle.GetSharedWorkset();
    const auto pOld = pWorkset->GetDataContainer();
    std::vector<int> datasets = pOld->GetCompoundDataset()->GetDatasets();
    const bool bPresent = std::find(datasets.begin(), datasets.end(), iDataset) != datasets.end();
    // A dataset already in the workset and one unknown to the project are refused with the same
    // code, before anything changes.
    KRFrame::Require(!bPresent && handle.GetCoreProject()->GetDataSetInfo(iDataset) != nullptr, KR_E_INVALID_INDEX);
    datasets.push_back(iDataset);
    // The container is replaced as a whole, with the new dataset last and the phase iterations of
    // the old one. If the combination is refused here, the workset still has its old container.
    auto pContainer =
        std::make_shared<const FullCompoundDataset>(handle.GetCoreProject(), datasets, pOld->GetPhaseIterations());
    pWorkset->UpdateDataConteinerWithoutReset(std::move(pContainer));
}

int KRWorksetServices::AddTerm(WorksetSpec& workset, std::unique_ptr<ModelTerm> pTerm, int iBlock)
{
    const BlockE::Block eBlock = iBlock == 0 ? BlockE::X : BlockE::Y;
    const int iIndex = workset.AddTerm(pTerm.release(), eBlock);
    // The workset numbers X terms first and Y terms after them. With 3 X terms, a Y term stored at
    // 5 is returned as 2. A refusal, which is a result below 1, stays below 1 after the
    // subtraction.
    return eBlock == BlockE::X ? iIndex : iIndex - workset.SizeX(-1);
}

// With 3 X terms, a probe found at 5 gives 2 for block 1, and one found at 2 gives -1, as it is no
// Y term. For other block values the workset-wide index is returned unchanged.
int KRWorksetServices::TermIndex(const WorksetSpec& workset, const ModelTerm& probe, int iBlock)
{
    const int w = workset.GetIndex(&probe);
    const int nX = workset.SizeX(-1);
    if (iBlock == 1)
        return w > nX ? w - nX : -1;
    return w;
}

std::string KRWorksetServices::TermName(const KRWorksetClass& handle, int iBlock, int iIndex, int iAlias)
{
    const std::shared_ptr<WorksetSpec> pWorkset = handle.GetSharedWorkset();
    const int ix = iBlock == 1 ? pWorkset->SizeX(-1) + iIndex : iIndex;
    // The range is checked on the workset-wide index before the term is fetched, so an index past
    // the last term ends in KR_E_INVALID_INDEX.
    const ModelTerm* pTerm = ix >= 1 && ix <= pWorkset->SizeTerms() ? pWorkset->GetModelTerm(ix) : nullptr;
    KRFrame::Require(pTerm != nullptr, KR_E_INVALID_INDEX);
    return pTerm->GetUserID(&std::as_const(*handle.GetCoreProject()).GetVariables(),
                            pWorkset->GetDataContainer()->GetUsedVarAliases(), iAlias);
}

// An iIndex of -1 removes the whole block, other values a single term. The block form goes on past
// a refused term and reports at the end, so terms removed before the exception stay removed.
void KRWorksetServices::RemoveTerms(WorksetSpec& workset, int iBlock, int iIndex)
{
    const int nX = workset.SizeX(-1);
    const int nY = workset.SizeY(-1);
    // The workset keeps a block-scaled term (and a term with a block-scaled
    // expanded term) and tells the user why; the caller learns it too.
    if (iIndex == -1) {
        // The last term first, so that the indexes still to go stay valid.
        const int iFirst = iBlock == 1 ? nX + 1 : 1;
        int nKept = 0;
        // With 3 X and 2 Y terms, block 1 visits 5 and 4, and block 0 visits 3, 2 and 1.
        for (int ix = iBlock == 1 ? nX + nY : nX; ix >= iFirst; --ix)
            if (!workset.RemoveTerm(ix))
                ++nKept;
        if (nKept == 1)
            throw NCError(ExceptionMessage("1 term of the workset was not removed: it, or an expanded term built on "
                                           "it, is block scaled."));
        if (nKept > 1)
            throw NCError(ExceptionMessage("{1} terms of the workset were not removed: they, or expanded terms built "
                                           "on them, are block scaled.") %
                          nKept);
        return;
    }
    // Zero stands for no such term: an index out of range removes nothing and raises no error. For
    // block 1 the index counts within Y; otherwise it is workset-wide and may reach the Y terms.
    int ix = 0;
    if (iBlock == 1) {
        if (iIndex >= 1 && iIndex <= nY)
            ix = nX + iIndex;
    } else if (iIndex >= 1 && iIndex <= nX + nY) {
        ix = iIndex;
    }
    if (ix > 0 && !workset.RemoveTerm(ix))
        throw NCError(ExceptionMessage("Term {1} of the workset was not removed: it, or an expanded term built on it, "
                                       "is block scaled.") %
                      ix);
}

// Returns the index unchanged so that the check can sit inside an expression. A workset without
// observations refuses every index.
int KRWorksetServices::CheckedObservation(const WorksetSpec& workset, int iIndex)
{
    if (iIndex < 1 || iIndex > workset.SizeObservations())
        throw KRErrorException(KR_E_INVALID_INDEX, ExceptionMessage("Workset observation index out of range."));
    return iIndex;
}

std::string KRWorksetServices::ObservationName(const WorksetSpec& workset, int iIndex, int iAlias)
{
    const int d = workset.GetObservations()[CheckedObservation(workset, iIndex)];
    const auto pContainer = workset.GetDataContainer();
    const auto& infos = pContainer->GetObservationInfoVector().Infos();
    // The workset stores dataset positions counted from 1, while infos counts from 0. A position
    // outside infos gives no entry and so an empty name, as does an alias out of range; only a bad
    // iIndex throws.
    const ObservationInfo* pInfo =
        d >= 1 && static_cast<std::size_t>(d) <= infos.size() ? infos[static_cast<std::size_t>(d - 1)] : nullptr;
    std::string strName;
    if (pInfo && iAlias >= 1 && iAlias <= pInfo->SizeUserIDs())
        strName = pInfo->GetUserID(iAlias);
    return strName;
}

void KRWorksetServices::RemoveObservation(WorksetSpec& workset, int iIndex)
{
    if (iIndex == -1) {
        // An empty list, not a null pointer, is what says that no observation is left.
        const NCIntVector none(0, 0);
        workset.SetObservations(&none);
        return;
    }
    const NCIntVector& current = workset.GetObservations();
    // Checked before the new list is sized: a valid index means there is at least one observation,
    // so the size below cannot become negative.
    const int iRemoved = CheckedObservation(workset, iIndex);
    NCIntVector kept(current.Size() - 1, 0);
    // k falls one behind i after the removed position: removing index 2 from {3, 5, 8} leaves {3,
    // 8}. The order is kept, which the binary search in ObservationIndex relies on.
    for (int i = 1, k = 1; i <= current.Size(); ++i)
        if (i != iRemoved)
            kept(k++) = current[i];
    workset.SetObservations(&kept);
}

int KRWorksetServices::ObservationIndex(const WorksetSpec& workset, int iDatasetIndex)
{
    // The list is ascending without repeats: a binary search finds the one
    // position that holds the index.
    const NCIntVector& list = workset.GetObservations();
    const auto it = std::lower_bound(list.begin(), list.end(), iDatasetIndex);
    // In {3, 5, 8}, 5 is found at offset 1 and gives 2. For 6 the search stops at 8, which
    // differs, and for 9 it reaches the end; both give 0.
    return it != list.end() && *it == iDatasetIndex ? static_cast<int>(it - list.begin()) + 1 : 0;
}

const ModelTerm* KRWorksetServices::ClassTerm(const WorksetSpec& workset, int iBlock, int iIndex)
{
    const long long w = KRTermSettings::WorksetIndex(workset, iBlock, iIndex);
    // The range is tested on the wide value and only then narrowed to int, so a large index cannot
    // wrap into a valid one.
    return w >= 1 && w <= workset.SizeTerms() ? workset.GetModelTerm(static_cast<int>(w)) : nullptr;
}

std::vector<int> KRWorksetServices::UsedClasses(const WorksetSpec& workset)
{
    // The set sorts the classes and drops repeats, and 0 marks an observation without a class: {2,
    // 0, 1, 2} gives {1, 2}. A workset without a class vector gives an empty list.
    std::set<int> used;
    if (const NCIntVector* pVector = workset.GetObsClasses())
        for (const int c : *pVector)
            if (c != 0)
                used.insert(c);
    return std::vector<int>(used.begin(), used.end());
}

void KRWorksetServices::SetClassName(WorksetSpec& workset, int iClass, const char* szName)
{
    if (iClass < 1)
        throw NCError(ExceptionMessage("Not a valid class number."));
    // The list names every class up to iClass, whatever its number: it is
    // refused only when its allocation fails, and the names stay as they were.
    const auto uCount = static_cast<std::size_t>(iClass);
    const std::uint64_t uBytes = KRCallerSizes::Bytes(iClass, 1, sizeof(std::string));
    std::vector<std::string> names = KRCallerSizes::Allocate("A class-name list", iClass, -1, uBytes, [&] {
        std::vector<std::string> grown = workset.GetClasses();
        grown.reserve(std::max(grown.size(), uCount));
        // Gaps are filled with the names the workset gives those class numbers. With 2 names and
        // class 5, entries 3 to 5 are added and the fifth is then overwritten; a longer list keeps
        // its length.
        while (grown.size() < uCount)
            grown.push_back(workset.GetClassPhaseName(static_cast<int>(grown.size()) + 1));
        grown[uCount - 1] = szName;
        return grown;
    });
    // The workset is touched only here, once the complete list exists.
    workset.SetClassNames(std::move(names));
}

void KRWorksetServices::AddVariableClass(WorksetSpec& workset, int iBlock, int iIndex, int iClass)
{
    const ModelTerm* pTerm = ClassTerm(workset, iBlock, iIndex);
    if (!pTerm)
        throw KRErrorException(KR_E_INVALID_INDEX, ExceptionMessage("Variable index out of range."));
    // The workset hands out its term as const, so the classes are set on a copy that goes back
    // through AddTerm.
    auto pCopy = std::make_unique<ModelTerm>(*pTerm);
    std::set<std::int32_t> classes;
    // Class 0 clears the term's classes, and other numbers join those it has: {1, 3} with 2
    // becomes {1, 2, 3}, with 0 it becomes empty.
    if (iClass != 0) {
        classes = pTerm->GetClasses();
        classes.insert(iClass);
    }
    pCopy->SetClasses(&classes);
    // A term the workset refuses leaves it as it was; the sink is told why,
    // and the caller that the class was not set.
    const auto ix = static_cast<int>(KRTermSettings::WorksetIndex(workset, iBlock, iIndex));
    const BlockE::Block eBlock = iBlock == 0 ? BlockE::X : BlockE::Y;
    // The copy belongs to the workset from this call on, and a result below 1 means it was
    // refused.
    if (workset.AddTerm(pCopy.release(), eBlock) < 1)
        throw NCError(ExceptionMessage("The class of term {1} was not set: the workset refused the term in its {2} "
                                       "block.") %
                      ix % (eBlock == BlockE::X ? "X" : "Y"));
}
