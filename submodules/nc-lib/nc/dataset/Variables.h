// The project's variables: a VarObs container that always holds the
// constant variable, knows the variable-only roles and the default time
// variable.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "nc/dataset/varobs.h"

class DateTimeVariableInfo;
class VariableInfo;

// Adds to VarObs the variables that play a special part. A role is stored as a series index, and
// the default time variable as a unique identifier with a cached pointer.
class NCVariables : public VarObs
{
public:
    DV_USTREAMABLE_OVER_OR_BARE(VarObs)

    NCVariables();

    VariableInfo* AddVariable(std::unique_ptr<VariableInfo> pInfo, InfosByUserID* pIndex);
    const VariableInfo* GetVariableInfo(unsigned int uUniqueID) const;

    void SetIsDirty(bool bDirty) override;
    // Also forgets the default time variable: the infos it points into may be
    // about to go.
    void ClearInfosByUserID() override;
    void SetDefaultTimeID(unsigned int uUniqueID);
    unsigned int GetDefaultTimeID() const noexcept { return muDefaultTimeID; }
    const DateTimeVariableInfo* GetDefaultTimeVariable() const;

    // Passes the stored index through PositionOf with the caller's series, so the result depends
    // on that list; GetRawMaturityID gives the stored index itself, -1 while none is set.
    int GetMaturityID(const std::vector<int>& series) const { return PositionOf(mnMaturityID, series); }
    int GetSourceID(const std::vector<int>& series) const { return PositionOf(mnSourceID, series); }
    int GetUntransformedPrimaryID(const std::vector<int>& series) const
    {
        return PositionOf(miUntransformedPrimaryID, series);
    }
    int GetRawMaturityID() const noexcept { return mnMaturityID; }
    int GetRawSourceID() const noexcept { return mnSourceID; }
    int GetRawUntransformedPrimaryID() const noexcept { return miUntransformedPrimaryID; }
    void SetRawSourceID(int i) noexcept { mnSourceID = i; }

    void Set_ID_Labels(const std::vector<std::string>* pLabels) override;
    std::string GetIDLabelDescription(int iSeries) const override;
    bool IsIDNumeral(int iSeries) const override;
    bool IncludedYExsists(std::set<int>& classes) const;
    // Returns the member itself, so the reference follows later changes and must not outlive this
    // object.
    const NCIntegralVector<unsigned int, 0u>& GetPhaseIterationVariables() const noexcept
    {
        return mPhaseIterationVars;
    }

protected:
    bool AcceptsInfo(const VarObsInfo& info) const override;
    void ShiftRolesAfterRemoval(int b) override;

private:
    // Mutable so that const members can refresh the cached default time variable. The pointer owns
    // nothing, hence it has to be dropped before the info it points to is destroyed.
    mutable bool mbDefaultTimeValid = false;
    mutable const DateTimeVariableInfo* mpDefaultTime = nullptr;
    unsigned int muDefaultTimeID = UNIQUEID_UNKNOWN;
    // -1 means that no series holds the role, so code using a raw value has to test for it first.
    int mnMaturityID = -1;
    int mnSourceID = -1;
    int miUntransformedPrimaryID = -1;
    NCIntegralVector<unsigned int, 0u> mPhaseIterationVars;
};
