// The project's observations: a VarObs container that also keeps the set of
// batch names it has seen.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "nc/dataset/varobs.h"
#include "nc/mat/STRVEC.h"

class NCObservations : public VarObs
{
public:
    DV_USTREAMABLE_OVER_OR_BARE(VarObs)

    NCObservations();

    ObservationInfo* Add(std::unique_ptr<ObservationInfo> pInfo, InfosByUserID* pIndex);
    const ObservationInfo* GetObservationInfo(unsigned int uUniqueID) const;
    // The information that names the observation with that identifier in
    // result tables: here the stored one; a table that also holds temporary
    // observations looks among them first. Null when there is none. A
    // temporary information stays alive while the caller holds it, also when
    // another thread removes it from the table meanwhile.
    virtual std::shared_ptr<const ObservationInfo> FindInfoForNames(unsigned int uUniqueID) const;
    void FixBatchNames();
    const NCStringVector& GetAllKnownBatchNames() const;
    ObservationInfoVector GetInfoVector(const NCIntegralVector<unsigned int, 0u>& uids) const;

    std::vector<int> GetAllUsedAliases() const override;
    std::string GetIDLabelDescription(int iSeries) const override;

protected:
    bool AcceptsInfo(const VarObsInfo& info) const override;

private:
    std::map<unsigned int, const ObservationInfo*> mHandleMap;
    std::set<std::string> msetBatchNames;
    mutable NCStringVector mBatchNameCache;
};
