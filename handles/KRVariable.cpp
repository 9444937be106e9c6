/*
 * Each variable joins its project's lock on construction and copies the identifier series out of
 * the shared access only when it is first asked for.
 */
#include "handles/KRVariable.h"

#include "handles/KRProject.h"
#include "nc/dataset/AliasAccess.h"
#include "nc/dataset/VariableInfo.h"
#include "nc/util/MissingValue.h"

using NCMissing::kMisInt;

KRVariable::KRVariable(const VariableInfo* pInfo, std::shared_ptr<const AliasAccess> pAliases,
                       NCIntegralVector<int, kMisInt> lags, KRProject* pProject, bool bIsX, bool bHasDynamicLags)
    : mpInfo(pInfo),
      mpAliases(std::move(pAliases)),
      mLags(std::move(lags)),
      mpProject(pProject),
      mbIsX(bIsX),
      mbHasDynamicLags(bHasDynamicLags)
{
    // A null project is accepted here and simply leaves the lock unshared.
    if (mpProject)
        ShareProjectLock(*mpProject);
}

KRVariable::~KRVariable() = default;

const std::vector<int>& KRVariable::GetVariableIDs()
{
    // Emptiness doubles as the mark for not yet copied, so an empty series is fetched again on
    // each call.
    if (mIDSeries.empty())
        mIDSeries = mpAliases->GetAliases();
    return mIDSeries;
}

bool KRVariable::IsPhaseIterationCondition() const
{
    return mpInfo->GetVariableType() == VariableInfo::PHASE_ITERATION_CONDITION;
}
