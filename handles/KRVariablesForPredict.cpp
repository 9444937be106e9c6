/*
 * Builds the list of variables a model needs for prediction, each with the lags at which it is
 * needed. The model library supplies the identifiers and the lag records. Dynamic lags, given as
 * distances, are first turned into ranges of whole steps per time or speed variable. Those ranges
 * are then merged with the plain lags into one ascending vector per variable. All variables of a
 * list share one alias access and the project's lock, and any failure throws before a list is
 * returned.
 */
#include "handles/KRVariablesForPredict.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "handles/KRCallerSizes.h"
#include "handles/KRModelClass.h"
#include "handles/KRProject.h"
#include "handles/KRVariable.h"
#include "nc/dataset/AliasAccess.h"
#include "nc/dataset/DataContainerBase.h"
#include "nc/dataset/Variables.h"
#include "nc/model/ModelBase.h"
#include "nc/model/ModelUtilities.h"
#include "nc/util/NCError.h"
#include "nc/workset/ColumnTerm.h"
#include "nc/util/MissingValue.h"

using NCMissing::kMisDouble;
using NCMissing::kMisInt;

KRVariablesForPredict::KRVariablesForPredict() : mpVariables(std::make_shared<VariableList>()) {}

KRVariablesForPredict::~KRVariablesForPredict() = default;

namespace
{
// sign(r) * ceil(|r|) of r = distance / increment. The count is an int
// (negated for a lag back in time), so |count| must not pass INT_MAX.
int DynamicSteps(const TermLagInfo& lag)
{
    const double dIncrement = lag.mdNormalIncrement;
    // A zero increment would make the division below meaningless, and the missing value is itself
    // a double, so it has to be tested by name.
    if (dIncrement == kMisDouble || dIncrement == 0.0 || !std::isfinite(dIncrement))
        throw NCError(ExceptionMessage("A dynamic lag of the model has no normal increment."));
    // Rounding goes away from zero so that the steps cover the whole distance: a lag of -5 with
    // increment 2 gives r = -2.5, three steps, and returns -3.
    const double r = lag.mdLag / dIncrement;
    const double dSteps = std::ceil(std::fabs(r));
    // The comparison is negated so that a NaN distance is refused too; the cast to int below is
    // only defined for values that fit.
    if (!(dSteps <= static_cast<double>(std::numeric_limits<int>::max())))
        throw NCError(ExceptionMessage("A dynamic lag of the model cannot be formed: its distance spans more than {1} "
                                       "normal increments, more steps than a step count holds.") %
                      std::numeric_limits<int>::max());
    const int iSteps = static_cast<int>(dSteps);
    return r < 0 ? -iSteps : iSteps;
}

void Widen(DynamicLagSteps& rSteps, unsigned int uVariable, int iSteps)
{
    // The first use of a variable creates its entry; later terms can only stretch the range, so it
    // ends up covering every term that names the variable.
    ModelInfo::MinMaxLag& rRange = rSteps[uVariable];
    rRange.miLargest = std::max(rRange.miLargest, iSteps);
    rRange.miSmallest = std::min(rRange.miSmallest, iSteps);
}

// The lags of the variable, ascending and distinct: the non-zero plain lags
// of its records and the dynamic steps m..-1 and 1..M over which it is
// needed. Written straight into the vector, one int per step (a dynamic lag
// may span millions of steps). A vector of more lags than its int count
// holds cannot be formed and is refused before anything is allocated.
NCIntegralVector<int, kMisInt> LagsOf(unsigned int uID, const KRVariablesForPredict::RequiredLags& required,
                                      const DynamicLagSteps& steps)
{
    // Both ends are clamped to include 0, so a range on one side adds nothing on the other: 2..5
    // becomes 0..5 and yields steps 1 to 5.
    int iLargest = 0;
    int iSmallest = 0;
    if (const auto itSteps = steps.find(uID); itSteps != steps.end()) {
        iLargest = std::max(itSteps->second.miLargest, 0);
        iSmallest = std::min(itSteps->second.miSmallest, 0);
    }
    // The plain lags that the dynamic steps do not already hold.
    std::vector<int> plain;
    const auto it =
        std::find_if(required.begin(), required.end(), [uID](const auto& entry) { return entry.first == uID; });
    // Plain lags inside the dynamic range are dropped because the step loops write them anyway.
    // Zero is tested apart, since those loops skip it.
    if (it != required.end())
        for (const TermLagInfo& record : it->second)
            if (!record.IsZero() && !record.IsDynamic())
                if (const int iLag = record.GetSteps(); iLag == 0 || iLag < iSmallest || iLag > iLargest)
                    plain.push_back(iLag);
    std::sort(plain.begin(), plain.end());
    plain.erase(std::unique(plain.begin(), plain.end()), plain.end());

    // The count must match exactly what is written below. Plain lags {-7, 4} with steps -2..3 give
    // 2 + 3 + 2 = 7. The sum is 64-bit because both ends may be near the int limits.
    const std::int64_t iCount =
        static_cast<std::int64_t>(plain.size()) + iLargest - static_cast<std::int64_t>(iSmallest);
    if (iCount >= std::numeric_limits<int>::max())
        throw NCError(
            ExceptionMessage("The lags of variable {1} cannot be formed: its dynamic lags need {2} lags, more "
                             "than a lag vector holds ({3}).") %
            uID % std::to_string(iCount) % (std::numeric_limits<int>::max() - 1));
    NCIntegralVector<int, kMisInt> result =
        KRCallerSizes::Allocate("A lag vector", iCount, -1, KRCallerSizes::Bytes(iCount + 1, 1, sizeof(int)),
                                [&] { return NCIntegralVector<int, kMisInt>(static_cast<int>(iCount)); });
    // For the example above, the output is -7, -2, -1, 1, 2, 3, 4.
    int* pOut = result.begin();
    auto itPlain = plain.cbegin();
    // Each step after the plain lags below it (64-bit: no step ++ passes INT_MAX).
    const auto put = [&](std::int64_t iStep) {
        // Relies on the plain lags being sorted and on steps arriving in ascending order; the
        // iterator is shared between calls, so each plain lag is written once.
        for (; itPlain != plain.cend() && *itPlain < iStep; ++itPlain)
            *pOut++ = *itPlain;
        *pOut++ = static_cast<int>(iStep);
    };
    for (std::int64_t k = iSmallest; k <= -1; ++k)
        put(k);
    for (std::int64_t k = 1; k <= iLargest; ++k)
        put(k);
    // Writes the plain lags above the last step, or all of them when there are no dynamic steps.
    std::copy(itPlain, plain.cend(), pOut);
    return result;
}
} // namespace

DynamicLagSteps GetDynamicLagSteps(const ModelBase& rModel)
{
    DynamicLagSteps steps;
    for (const ColumnTerms* pTerms : {rModel.GetXTerms(), rModel.GetYTerms()}) {
        if (!pTerms)
            continue;
        for (int i = 1; i <= pTerms->Size(); ++i) {
            const ColumnTerm& term = (*pTerms)[i];
            // Only first-order terms with lags are looked at, so their single lag record is number
            // 1.
            if (!term.HasLags() || term.GetTermOrder() != 1)
                continue;
            const TermLagInfo& lag = term.GetLag(1);
            if (!lag.IsZero() && !lag.IsDynamic())
                continue;
            // A zero lag has no distance to divide, yet it still enters its variables with step 0,
            // so the result is not empty even if no other lag exists.
            const int iSteps = lag.IsZero() ? 0 : DynamicSteps(lag);
            Widen(steps, lag.muiTimeDistanceVariable, iSteps);
            Widen(steps, lag.muiSpeedVariable, iSteps);
        }
    }
    // Terms may have widened an entry under the unknown identifier; it is removed so that Build's
    // emptiness test counts real variables only.
    steps.erase(UNIQUEID_UNKNOWN);
    return steps;
}

std::shared_ptr<KRVariablesForPredict> KRVariablesForPredict::Build(KRModel& rModel)
{
    KRProject& handle = rModel.GetProjectHandle();
    const KRXProject& project = handle.GetProject();
    const ModelBase& model = *rModel.GetModel();
    const NCVariables& variables = project.GetVariables();

    const auto pContainer = model.GetModelDataContainer();
    // One access is made for the whole list and shared by its variables; the container's used
    // aliases are taken into account when the model has one.
    const auto pAliases = pContainer ? std::make_shared<const AliasAccess>(variables, pContainer->GetUsedVarAliases())
                                     : std::make_shared<const AliasAccess>(variables);

    auto pResult = std::make_shared<KRVariablesForPredict>();
    pResult->mpVariables->ShareProjectLock(handle);
    NCIntegralVector<unsigned int, 0u> ids;
    // The project as the model sees it; a model without one is asked
    // through the handle's project.
    const std::shared_ptr<ModelProject> pModelProject = model.GetProject();
    // The local shared pointer keeps the model's project alive while this reference is in use.
    const ModelProject& rModelProject = pModelProject ? *pModelProject : static_cast<const ModelProject&>(project);
    // Fills both the identifiers and the required lags, so it must run before the loop below,
    // where LagsOf reads them.
    ModelUtilities::GetRequiredVariables(rModelProject, model.GetModelNumber(), ids, pResult->mRequiredLags, false);

    // Collects the first mother of each response term; a term without mothers contributes 0. A
    // listed variable counts as X when it is not in this set.
    std::set<unsigned int> yIDs;
    if (const ColumnTerms* pY = model.GetYTerms())
        for (int i = 1; i <= pY->Size(); ++i)
            yIDs.insert((*pY)[i].HasMothers() ? (*pY)[i].GetMother(1) : 0u);

    const DynamicLagSteps steps = GetDynamicLagSteps(model);
    // This flag describes the model as a whole, so every variable in the list receives the same
    // value.
    const bool bHasDynamicLags = !steps.empty();
    pResult->mpVariables->reserve(static_cast<std::size_t>(ids.Size()));
    for (int i = 1; i <= ids.Size(); ++i) {
        const unsigned int uID = ids[i];
        const VariableInfo* pInfo = variables.GetVariableInfo(uID);
        if (!pInfo)
            throw NCError(ExceptionMessage("Invalid variable identifier, possible due to incorrect conversion of the "
                                           "project."));
        // Variables are appended in the order of the identifiers, without removing any.
        pResult->mpVariables->push_back(std::make_shared<KRVariable>(pInfo, pAliases,
                                                                     LagsOf(uID, pResult->mRequiredLags, steps),
                                                                     &handle, yIDs.count(uID) == 0, bHasDynamicLags));
    }
    return pResult;
}
