#include "handles/KRVariablesForPredict.h"

#include <algorithm>
#include <cmath>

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
// sign(r) * ceil(|r|) of r = distance / increment, bounded.
int DynamicSteps(const TermLagInfo& lag)
{
    const double dIncrement = lag.mdNormalIncrement;
    if (dIncrement == kMisDouble || dIncrement == 0.0 || !std::isfinite(dIncrement))
        throw NCError(ExceptionMessage("A dynamic lag of the model has no normal increment."));
    const double r = lag.mdLag / dIncrement;
    const double dSteps = std::ceil(std::fabs(r));
    if (!(dSteps <= kMaxDynamicLagSteps))
        throw NCError(ExceptionMessage("A dynamic lag of the model spans more than {1} steps.") % kMaxDynamicLagSteps);
    const int iSteps = static_cast<int>(dSteps);
    return r < 0 ? -iSteps : iSteps;
}

void Widen(DynamicLagSteps& rSteps, unsigned int uVariable, int iSteps)
{
    ModelInfo::MinMaxLag& rRange = rSteps[uVariable];
    rRange.miLargest = std::max(rRange.miLargest, iSteps);
    rRange.miSmallest = std::min(rRange.miSmallest, iSteps);
}

// The non-zero plain lags of the variable's records, then the dynamic steps
// over which it is needed, ascending. One int per step (a plain vector, not
// a set: a dynamic lag may span millions of steps).
NCIntegralVector<int, kMisInt> LagsOf(unsigned int uID, const KRVariablesForPredict::RequiredLags& required,
                                      const DynamicLagSteps& steps)
{
    std::vector<int> lags;
    const auto it =
        std::find_if(required.begin(), required.end(), [uID](const auto& entry) { return entry.first == uID; });
    if (it != required.end())
        for (const TermLagInfo& record : it->second)
            if (!record.IsZero() && !record.IsDynamic())
                lags.push_back(record.GetSteps());
    if (const auto itSteps = steps.find(uID); itSteps != steps.end()) {
        const int iLargest = std::max(itSteps->second.miLargest, 0);
        const int iSmallest = std::min(itSteps->second.miSmallest, 0);
        lags.reserve(lags.size() + static_cast<std::size_t>(iLargest) + static_cast<std::size_t>(-iSmallest));
        for (int k = 1; k <= iLargest; ++k)
            lags.push_back(k);
        for (int k = -1; k >= iSmallest; --k)
            lags.push_back(k);
    }
    std::sort(lags.begin(), lags.end());
    lags.erase(std::unique(lags.begin(), lags.end()), lags.end());
    NCIntegralVector<int, kMisInt> result(static_cast<int>(lags.size()));
    int i = 0;
    for (const int iLag : lags)
        result(++i) = iLag;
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
            if (!term.HasLags() || term.GetTermOrder() != 1)
                continue;
            const TermLagInfo& lag = term.GetLag(1);
            if (!lag.IsZero() && !lag.IsDynamic())
                continue;
            const int iSteps = lag.IsZero() ? 0 : DynamicSteps(lag);
            Widen(steps, lag.muiTimeDistanceVariable, iSteps);
            Widen(steps, lag.muiSpeedVariable, iSteps);
        }
    }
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
    const auto pAliases = pContainer ? std::make_shared<const AliasAccess>(variables, pContainer->GetUsedVarAliases())
                                     : std::make_shared<const AliasAccess>(variables);

    auto pResult = std::make_shared<KRVariablesForPredict>();
    pResult->mpVariables->ShareProjectLock(handle);
    NCIntegralVector<unsigned int, 0u> ids;
    // The project as the model sees it; a model without one is asked
    // through the handle's project.
    const std::shared_ptr<ModelProject> pModelProject = model.GetProject();
    const ModelProject& rModelProject = pModelProject ? *pModelProject : static_cast<const ModelProject&>(project);
    ModelUtilities::GetRequiredVariables(rModelProject, model.GetModelNumber(), ids, pResult->mRequiredLags, false);

    std::set<unsigned int> yIDs;
    if (const ColumnTerms* pY = model.GetYTerms())
        for (int i = 1; i <= pY->Size(); ++i)
            yIDs.insert((*pY)[i].HasMothers() ? (*pY)[i].GetMother(1) : 0u);

    const DynamicLagSteps steps = GetDynamicLagSteps(model);
    const bool bHasDynamicLags = !steps.empty();
    pResult->mpVariables->reserve(static_cast<std::size_t>(ids.Size()));
    for (int i = 1; i <= ids.Size(); ++i) {
        const unsigned int uID = ids[i];
        const VariableInfo* pInfo = variables.GetVariableInfo(uID);
        if (!pInfo)
            throw NCError(ExceptionMessage("Invalid variable identifier, possible due to incorrect conversion of the "
                                           "project."));
        pResult->mpVariables->push_back(std::make_shared<KRVariable>(pInfo, pAliases,
                                                                     LagsOf(uID, pResult->mRequiredLags, steps),
                                                                     &handle, yIDs.count(uID) == 0, bHasDynamicLags));
    }
    return pResult;
}
