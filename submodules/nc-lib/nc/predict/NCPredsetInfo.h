// NCPredsetInfo: a prediction set seen through a model's data. It answers
// the model data's name, type and variables, and the prediction set's
// observations; for batch-level model data, the project's batch-level
// observations of the batches (or phase iterations) that the prediction set
// holds, built once on first request.
//
// Descriptions may be read from several threads: the batch-level list is
// built under a once-flag and never replaced afterwards.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "nc/dataset/DataContainerBase.h"

class CompoundDataset;
class PredictionData;

class NCPredsetInfo : public NCDataContainerBase
{
public:
    // NCError when the prediction data's project has gone.
    NCPredsetInfo(const std::shared_ptr<const PredictionData>& pData,
                  const std::shared_ptr<const CompoundDataset>& pModelData);
    ~NCPredsetInfo() override;

    int GetNumber() const override { return -1; }
    int GetDataType() const override;
    std::string GetName() const override;
    // NCInternalError when a batch-level observation of the prediction
    // set's batches is missing from the project.
    const ObservationInfoVector& GetObservationInfoVector() const override;
    NCIntegralVector<unsigned int, 0u> GetVarIDs() const override;
    const std::vector<int>& GetUsedObsAliases() const override { return mUsedObsAliases; }
    const std::vector<int>& GetUsedVarAliases() const override { return mUsedVarAliases; }
    const std::string& GetVariableID(int ix, int alias) const override;
    std::shared_ptr<const BatchInfoVector> GetBatchInfoVector() const override;
    std::string GetSpectralIDName() const override { return {}; }

private:
    bool IsBatchLevelModelData() const;
    void BuildBatchLevelObservations() const;

    std::shared_ptr<const CompoundDataset> mpModelData;
    std::shared_ptr<const BatchInfoVector> mpBatchInfo;
    ObservationInfoVector mPredictionObservations;
    mutable ObservationInfoVector mObservations;
    mutable std::once_flag mObservationsBuilt;
    std::vector<int> mUsedObsAliases;
    std::vector<int> mUsedVarAliases;
};
