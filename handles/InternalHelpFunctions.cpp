/*
 * Turns the raw arguments of the exported functions into checked values, and runs the process's
 * one-time start-up. A selection slot goes through one lookup that tells "nothing selected" from
 * "a handle that is not an integer vector"; the list builders then range-check the values and copy
 * them, so their callers hold lists independent of the caller's handle. Refusals are mostly thrown
 * as KRErrorException, and the first bad value ends a check, so the order of the tests decides
 * which code the host sees. The only state kept here is the mutex that serialises Init.
 */
#include "handles/InternalHelpFunctions.h"

#include <clocale>
#include <mutex>

#include "CInterface/KRErrorCodes.h"
#include "handles/GlobalInitializer.h"
#include "handles/KRBatchModelClass.h"
#include "handles/KRErrorException.h"
#include "handles/KRFrame.h"
#include "handles/KRInternalTypedefs.h"
#include "handles/KRUtilities.h"
#include "nc/mat/IntegralVector.h"
#include "nc/model/BatchModel.h"
#include "nc/util/NCError.h"
#include "nc/workset/ColumnTerm.h"
#include "utl/Locales.h"

namespace
{
// The function-local static is built on first use, and the language makes that construction
// thread-safe, so the lock is ready however early Init is called. Being recursive, it lets a
// thread that already holds it enter Init again without deadlock.
std::recursive_mutex& HelperMutex()
{
    static std::recursive_mutex sMutex;
    return sMutex;
}

// Being [[noreturn]], it lets a caller end a branch with Fail and need no return value after it.
[[noreturn]] void Fail(int iCode, const char* szText)
{
    throw KRErrorException(iCode, ExceptionMessage(szText));
}

// The vector a selection slot holds: null for "all" (null slot, null
// handle); a value that is not a live integer vector is refused.
const KRIntVector* Selection(KR_IntVector* pSlot)
{
    if (!pSlot || !*pSlot)
        return nullptr;
    const KRIntVector* p = KRHandleBase::Find<KRIntVector>(*pSlot);
    if (!p)
        throw KRErrorException(KR_E_INVALID_HANDLE);
    return p;
}
} // namespace

std::string ChooseProcessLocale(const char* szPreferred, bool& rbFellBack)
{
    rbFellBack = false;
    // A successful setlocale has already switched the whole process, so this is a change and not
    // just a probe. When it returns null the locale is unchanged, and the fallback name is only
    // returned here, not set; Init hands the name to Locales::InitLibraries.
    if (std::setlocale(LC_ALL, szPreferred))
        return szPreferred;
    rbFellBack = true;
    return "C.UTF-8";
}

bool Init()
{
    std::lock_guard<std::recursive_mutex> lock(HelperMutex());
    GlobalInitializer& settings = GlobalInitializer::Instance();
    if (settings.IsStringVectorInitialized())
        return true;
    bool bFellBack = false;
    const std::string strLocale = ChooseProcessLocale("en_US.utf8", bFellBack);
    Locales::InitLibraries(std::string(), strLocale);
    if (KRUtilities::IsUserCommMuted())
        settings.CreateUserComm();
    // Logged only now because the user communication that a muted thread lacks is created just
    // above.
    if (bFellBack)
        KRUtilities::LogInfo("Init(): The locale en_US.utf8 is not available; using " + strLocale + ".");
    settings.ApplyPluginPath();
    // Set last on purpose: if an earlier step throws, the flag stays unset and the next call runs
    // the steps again.
    settings.SetStringVectorInitialized(true);
    return true;
}

void CheckComponentCount(int iCount, bool bZeroAllowed, int iComponent)
{
    // Without component 0, a model with no components reports the component-zero code whatever
    // number was asked: iCount 0 with iComponent 3 fails here, not in the range test below. With
    // iCount 3, the numbers 1 to 3 pass, 0 fails here, and 4 or -1 fail below with the general
    // code.
    if (!bZeroAllowed && (iCount == 0 || iComponent == 0))
        Fail(KR_E_COMPONENT_ZERO_INVALID, "Component 0 is not valid for this vector.");
    if (iComponent < (bZeroAllowed ? 0 : 1) || iComponent > iCount)
        Fail(KR_E_INVALID_COMPONENT, "Invalid value in components.");
}

// Tests for equality, not for a range: with iCount 3, component 2 is refused although the model
// has it. When zero is allowed, 0 and 3 both pass.
void CheckO2PLSComponentCount(int iCount, bool bZeroAllowed, int iComponent)
{
    if (bZeroAllowed) {
        if (iComponent != iCount && iComponent != 0)
            Fail(
                KR_E_ONLY_LAST_OR_ZERO_COMPONENT,
                "For an O2PLS model, this vector is only available for the last predictive component and component 0.");
        return;
    }
    if (iCount == 0 || iComponent == 0)
        Fail(KR_E_COMPONENT_ZERO_INVALID, "Component 0 is not valid for this vector.");
    if (iComponent != iCount)
        Fail(KR_E_ONLY_LAST_COMPONENT,
             "For an O2PLS model, this vector is only available for the last predictive component.");
}

std::shared_ptr<IntegerList> GetComponentList(KR_IntVector* pSlot, int iCount, bool bZeroAllowed)
{
    const int iLowest = bZeroAllowed ? 0 : 1;
    // Runs before the selection is read, so a model without usable components fails even when
    // nothing was selected. With component 0 allowed, a count of 0 still passes, since component 0
    // can be asked for.
    if (iCount < iLowest)
        Fail(KR_E_NO_VALID_COMPONENTS, "The model doesn't have any valid components.");
    const KRIntVector* pSel = Selection(pSlot);
    if (!pSel || pSel->mValues.empty())
        return nullptr;
    auto pList = std::make_shared<IntegerList>();
    for (int c : pSel->mValues) {
        if (c < iLowest || c > iCount) {
            // Reached with 0 only when component 0 is not allowed. Negative numbers and numbers
            // above the count take the general code below.
            if (c == 0)
                Fail(KR_E_COMPONENT_ZERO_INVALID, "Component 0 is not valid for this vector.");
            Fail(KR_E_INVALID_COMPONENT, "Invalid value in components.");
        }
        pList->push_back(c);
    }
    return pList;
}

std::shared_ptr<IntegerList> GetOPLSComponentList(KR_IntVector* pSlot, int iCount, bool bZeroAllowed)
{
    if (iCount < (bZeroAllowed ? 0 : 1))
        Fail(KR_E_NO_VALID_COMPONENTS, "The model doesn't have any valid components.");
    const KRIntVector* pSel = Selection(pSlot);
    // Builds a list of one element with the value iCount, not a range: iCount 3 gives {3}. Unlike
    // GetComponentList, the default is an explicit list and not null, because null would mean all
    // components.
    if (!pSel || pSel->mValues.empty())
        return std::make_shared<IntegerList>(1, iCount);
    auto pList = std::make_shared<IntegerList>();
    for (int c : pSel->mValues) {
        if (bZeroAllowed && c != iCount && c != 0)
            Fail(KR_E_ONLY_LAST_OR_ZERO_COMPONENT,
                 "For an OPLS model, this vector is only available for the last predictive component and component 0.");
        if (!bZeroAllowed && c != iCount)
            Fail(KR_E_ONLY_LAST_COMPONENT,
                 "For an OPLS model, this vector is only available for the last predictive component.");
        pList->push_back(c);
    }
    return pList;
}

void GetComponentList(KR_IntVector* pSlot, KR_BoolVector* pKindSlot, int iPredictive, int iOrthogonal,
                      IntegerList& rList, std::vector<bool>& rPredictive)
{
    rList.clear();
    rPredictive.clear();
    const KRIntVector* pSel = Selection(pSlot);
    if (!pSel || pSel->mValues.empty()) {
        // The two outputs run in parallel, one flag for each listed component. The clamp to 0
        // keeps a negative count from turning into a huge unsigned size; the loop below then adds
        // nothing either.
        rPredictive.assign(static_cast<std::size_t>(std::max(iPredictive, 0)), true);
        for (int c = 1; c <= iPredictive; ++c)
            rList.push_back(c);
        return;
    }
    const KRBoolVector* pKinds = nullptr;
    // The kind vector is looked up only when components were selected, so without a selection even
    // a stale kind handle goes unnoticed.
    if (pKindSlot && *pKindSlot) {
        pKinds = KRHandleBase::Find<KRBoolVector>(*pKindSlot);
        if (!pKinds)
            throw KRErrorException(KR_E_INVALID_HANDLE);
    }
    rPredictive.assign(pSel->mValues.size(), true);
    for (std::size_t k = 0; k < pSel->mValues.size(); ++k) {
        const int c = pSel->mValues[k];
        int iLimit = iPredictive;
        // A kind vector shorter than the selection leaves the remaining positions predictive. With
        // iPredictive 2, iOrthogonal 3, selection {1, 3} and kinds {true, false}, the 3 is checked
        // against 3 and passes; without the kinds it would be checked against 2 and refused.
        if (pKinds && pKinds->mValues.size() > k && !pKinds->mValues[k]) {
            rPredictive[k] = false;
            iLimit = iOrthogonal;
        }
        // Negative numbers get the component-zero code here too, unlike in the overload that
        // returns a list.
        if (c < 1)
            Fail(KR_E_COMPONENT_ZERO_INVALID, "Component 0 is not valid for this vector.");
        if (c > iLimit)
            Fail(KR_E_INVALID_COMPONENT, "Invalid value in components.");
        rList.push_back(c);
    }
}

std::shared_ptr<IntegerList> GetIntegerList(const KRIntVector* pVector, int iMaximum)
{
    if (!pVector)
        return nullptr;
    auto pList = std::make_shared<IntegerList>();
    for (int v : pVector->mValues) {
        if (v < 1 || v > iMaximum)
            Fail(KR_E_INVALID_PARAMETER, "Invalid value.");
        pList->push_back(v);
    }
    return pList;
}

void SetKRIntVector(KR_IntVector* pSlot, const NCIntVector* pValues)
{
    if (!pSlot || !pValues)
        return;
    std::vector<int> values;
    values.reserve(static_cast<std::size_t>(pValues->Size()));
    // The source vector is read from 1 to Size(), while the std::vector it fills starts at 0.
    for (int i = 1; i <= pValues->Size(); ++i)
        values.push_back((*pValues)[i]);
    // A live vector is refilled in place, so the handle the caller holds stays the same.
    if (KRIntVector* p = KRHandleBase::Find<KRIntVector>(*pSlot)) {
        p->mValues = std::move(values);
        return;
    }
    auto pNew = std::make_unique<KRIntVector>(0);
    pNew->mValues = std::move(values);
    KRIntVector::ToHandle(pNew.release(), pSlot);
}

std::unique_ptr<ColumnTerms> GetColumnTerms(KR_IntVector* pSlot, const ColumnTerms* pTerms, TermRepeats eRepeats)
{
    const KRIntVector* pSel = Selection(pSlot);
    if (!pSel || pSel->mValues.empty())
        return nullptr;
    // A missing term list counts as zero terms, so CheckColumnTermIndex refuses every position
    // before pTerms could be dereferenced.
    const int nTerms = pTerms ? pTerms->Size() : 0;
    auto pChosen = std::make_unique<ColumnTerms>();
    for (int ix : pSel->mValues) {
        CheckColumnTermIndex(ix, nTerms);
        if (eRepeats == TermRepeats::Kept)
            pChosen->AppendRepeatedTerm((*pTerms)[ix]);
        else
            pChosen->AppendTerm((*pTerms)[ix]);
    }
    return pChosen;
}

void CheckColumnTermIndex(int iIndex, int iCount)
{
    if (iIndex < 1 || iIndex > iCount)
        throw KRErrorException(KR_E_INVALID_PARAMETER,
                               ExceptionMessage("The request is for column term {1}, but the model has only {2} "
                                                "column terms") %
                                   iIndex % iCount);
}

// ---- batch evolution and batch-level models -----------------------------------------------------

KRBEModel& CheckBatchEvolutionModel(KR_Model hModel)
{
    KRBEModel* p = KRBEModel::FromHandle(hModel);
    if (!p)
        KRFrame::ThrowHandleError(hModel, KR_E_INVALID_BATCH_EVOLUTION_MODEL_HANDLE, "hModel");
    // The dereference relies on ThrowHandleError not returning when the handle gave no model.
    return *p;
}

KRBLModel& CheckBatchLevelModel(KR_Model hModel)
{
    KRBLModel* p = KRBLModel::FromHandle(hModel);
    if (!p)
        KRFrame::ThrowHandleError(hModel, KR_E_INVALID_BATCH_LEVEL_MODEL_HANDLE, "hModel");
    return *p;
}

namespace
{
const NCBatchModel* AsBatchModel(const KRModel& model)
{
    // The cast gives null for a core model of another kind and for no core model at all. The
    // pointer does not own its target, so it may be used only while the model keeps that core
    // model.
    return dynamic_cast<const NCBatchModel*>(model.GetModel().get());
}
} // namespace

const NCBatchModel& BatchModelOf(const KRModel& model)
{
    const NCBatchModel* p = AsBatchModel(model);
    if (!p)
        throw NCError(ExceptionMessage("Unable to get batch model."));
    return *p;
}

std::shared_ptr<IntegerList> GetBatchIndexes(const KRModel& model, KR_IntVector* pSlot)
{
    const KRIntVector* pSel = Selection(pSlot);
    // Without a selection the kind of the model is not tested, so any model gets the null list
    // here.
    if (!pSel || pSel->mValues.empty())
        return nullptr;
    const NCBatchModel* pBatch = AsBatchModel(model);
    if (!pBatch)
        Fail(KR_E_MODEL_NOT_FOUND, "Unable to get batch model.");
    const int n = pBatch->GetBatchIndexes().Size();
    auto pList = std::make_shared<IntegerList>();
    for (const int v : pSel->mValues) {
        if (v <= 0 || v > n)
            Fail(KR_E_INVALID_PARAMETER, "Invalid values in Batch index vector.");
        pList->push_back(v);
    }
    return pList;
}
