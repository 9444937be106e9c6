// The object behind a variable handle (KR_Variable): one variable of the
// project's variable table, seen through the identifier series of the list
// that made it (a dataset's variables, or the variables a prediction needs).
//
// 1. A variable belongs to the lists that share it; the caller never owns it
//    (IsOwnedByCaller is false) and never releases it.
// 2. The variable description lives in the project's variable table and is
//    not owned: the list's owner keeps the project alive.
// 3. All variables of one list share one identifier access.
// 4. A variable (and a list of them) shares its project's lock: calls on it
//    run one at a time with every other call on the project.
#pragma once

#include <memory>
#include <vector>

#include "CInterface/KRTypes.h"
#include "handles/KRHandleBase.h"
#include "nc/mat/IntegralVector.h"
#include "nc/util/MissingValue.h"

class AliasAccess;
class KRProject;
class VariableInfo;

class KRVariable : public KRHandleBase
{
public:
    // lags: the distinct non-zero lag steps, ascending (empty: not lagged).
    KRVariable(const VariableInfo* pInfo, std::shared_ptr<const AliasAccess> pAliases,
               NCIntegralVector<int, NCMissing::kMisInt> lags, KRProject* pProject, bool bIsX, bool bHasDynamicLags);
    ~KRVariable() override;

    bool IsOwnedByCaller() const noexcept override { return false; }

    const VariableInfo& GetInfo() const { return *mpInfo; }
    const AliasAccess& GetAliases() const { return *mpAliases; }
    const NCIntegralVector<int, NCMissing::kMisInt>& GetLags() const { return mLags; }
    KRProject* GetProject() const { return mpProject; }
    bool IsX() const { return mbIsX; }
    bool HasDynamicLags() const { return mbHasDynamicLags; }

    // The identifier-series numbers of the list, copied from the identifier
    // access on the first call and kept.
    const std::vector<int>& GetVariableIDs();
    // True for a phase-iteration condition (variable type 24).
    bool IsPhaseIterationCondition() const;

private:
    const VariableInfo* mpInfo;
    std::shared_ptr<const AliasAccess> mpAliases;
    NCIntegralVector<int, NCMissing::kMisInt> mLags;
    std::vector<int> mIDSeries;
    KRProject* mpProject;
    bool mbIsX;
    bool mbHasDynamicLags;
};

// A list of variables as the caller sees it (KR_VariableVector). It is
// registered like a handle, though its owner (a dataset or prepare-prediction
// handle) keeps it, so that a list whose owner has gone is refused, never
// read.
class KRVariableList : public KRHandleBase, public std::vector<std::shared_ptr<KRVariable>>
{
public:
    KRVariableList() = default;
    bool IsOwnedByCaller() const noexcept override { return false; }
};

inline KR_VariableVector ToVariableVector(const KRVariableList* pList) noexcept
{
    return ToOpaque<KR_VariableVector>(pList);
}
// The live list the value names, else null.
inline KRVariableList* FromVariableVector(KR_VariableVector pList) noexcept
{
    return KRHandleBase::Find<KRVariableList>(pList);
}
