// Prediction data over a matrix, for the tests of pipes and of the project's
// predictions.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "nc/dataset/PredictionData.h"

namespace PipeTest
{
// New observations handed to a pipe: values by variable identifier, with
// the observation infos of their rows.
class MatrixPrediction : public PredictionData
{
public:
    MatrixPrediction(DatasetProjectServices& project, NCDataMatrix<float> values, NCUIntVector ids,
                     ObservationInfoVector infos)
        : PredictionData(project), mValues(std::move(values)), mIDs(std::move(ids)), mInfos(std::move(infos))
    {
    }
    int GetNumber() const override { return 1; }
    int GetDataType() const override { return miType; }
    std::string GetName() const override { return "prediction"; }
    const ObservationInfoVector& GetObservationInfoVector() const override { return mInfos; }
    NCUIntVector GetVarIDs() const override { return mIDs; }
    const std::vector<int>& GetUsedObsAliases() const override { return mShown; }
    const std::vector<int>& GetUsedVarAliases() const override { return mShown; }
    const std::string& GetVariableID(int, int) const override { return mName; }
    std::shared_ptr<const BatchInfoVector> GetBatchInfoVector() const override { return nullptr; }
    NCDataMatrix<float> DoGetData(bool, std::shared_ptr<const DefaultCenterValues>) const override { return mValues; }
    std::set<int> GetPhaseIterations() const override { return {}; }
    void SetColumn(int, const NCDataVector<float>&) override {}
    void AppendColumns(const NCDataMatrix<float>&, const NCUIntVector&) override {}

    NCDataMatrix<float> mValues;
    NCUIntVector mIDs;
    ObservationInfoVector mInfos;
    std::string mName = "prediction";
    std::vector<int> mShown{1};
    int miType = eRegular;
};
} // namespace PipeTest
