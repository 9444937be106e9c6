// Prediction data over a matrix, for the tests of pipes and of the project's
// predictions.
#pragma once

#include <map>
#include <memory>
#include <utility>
#include <set>
#include <string>
#include <vector>

#include "nc/dataset/PredictionData.h"
#include "nc/workset/ColumnTerm.h"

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
    {}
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

    // History: mHistory holds the rows before the first one, oldest first,
    // with the columns of mValues; each request is counted and its amounts
    // kept.
    bool HasExternalLags() const override { return mHistory.SizeRows() > 0; }
    std::shared_ptr<const NCDataMatrix<float>> GetExternalLagData(const std::map<int, double>& biggestLags,
                                                                  int maxSteps) const override
    {
        mRequests.emplace_back(biggestLags, maxSteps);
        auto pBlock = std::make_shared<NCDataMatrix<float>>(mHistory.SizeRows(), static_cast<int>(biggestLags.size()));
        int j = 0;
        for (const auto& [iColumn, dWanted] : biggestLags) {
            ++j;
            for (int r = 1; r <= mHistory.SizeRows(); ++r)
                (*pBlock)(r, j, mHistory[r][iColumn]);
        }
        return pBlock;
    }
    // Plain lags read the rows, then the history before them.
    float GetLaggedValue(int iCol, const TermLagInfo& lag, int iCurrent, int* pSteps) const override
    {
        ++mnLaggedReads;
        const int n = lag.GetSteps();
        if (pSteps)
            *pSteps = n;
        const int iRow = iCurrent - n;
        if (iRow >= 1 && iRow <= mValues.SizeRows())
            return mValues[iRow][iCol];
        const int iHistory = mHistory.SizeRows() + iRow;
        return iRow < 1 && iHistory >= 1 ? mHistory[iHistory][iCol] : -99.0f;
    }

    NCDataMatrix<float> mHistory;
    mutable std::vector<std::pair<std::map<int, double>, int>> mRequests;
    mutable int mnLaggedReads = 0;
    NCDataMatrix<float> mValues;
    NCUIntVector mIDs;
    ObservationInfoVector mInfos;
    std::string mName = "prediction";
    std::vector<int> mShown{1};
    int miType = eRegular;
};
} // namespace PipeTest
