// The batch records the dataset core hands out: one record per batch run of
// observations with its name and observation count.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "nc/dataset/VarObsInfo.h"
#include "nc/mat/STRVEC.h"

class NCObservations;

class BatchInfo
{
public:
    explicit BatchInfo(std::string strName) : mstrName(std::move(strName)) {}
    const std::string& GetName() const noexcept { return mstrName; }
    int GetNumObs() const noexcept { return miNumObs; }
    void SetNumObs(int n) noexcept { miNumObs = n; }

private:
    std::string mstrName;
    int miNumObs = 0;
};

class BatchInfoVector
{
public:
    std::vector<std::shared_ptr<BatchInfo>> mvecBatches;

    NCStringVector GetBatchNames() const;
};

namespace BatchUtilities
{
// One record per run of equal batch identifiers of the rows, in row order;
// null when the observations have no batch series.
std::unique_ptr<BatchInfoVector> CreateBatchInfoVector(const NCObservations& observations,
                                                       const ObservationInfoVector& rows);
} // namespace BatchUtilities
