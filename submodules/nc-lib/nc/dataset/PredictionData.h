// The base of prediction data: values of new observations handed to models
// through the data-container interface, keyed in the project's prediction
// cache by (model number, digest of the values). The prediction data
// sources implement the pure operations.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "dvstream/MD5.h"
#include "nc/dataset/DataContainerBase.h"

class TermLagInfo;

class PredictionData : public NCFullDataContainerBase
{
public:
    explicit PredictionData(DatasetProjectServices& project) : NCFullDataContainerBase(project) {}

    // Whether the data can supply observations older than their first row.
    virtual bool HasExternalLags() const { return false; }
    // History rows before the first row, oldest first: one column per key of
    // biggestLags (a column of these data), in ascending key order. The map's
    // values are the history wanted along each column, maxSteps the largest
    // plain lag; a source hands out what it holds, whatever is asked. Null
    // when the data have no history.
    virtual std::shared_ptr<const NCDataMatrix<float>> GetExternalLagData(const std::map<int, double>& biggestLags,
                                                                          int maxSteps) const
    {
        (void)biggestLags;
        (void)maxSteps;
        return nullptr;
    }
    // The value of column iCol at row iCurrent moved back by the plain lag;
    // -99 where no row (or history) holds it. pSteps, when given, receives the
    // step count.
    virtual float GetLaggedValue(int iCol, const TermLagInfo& lag, int iCurrent, int* pSteps = nullptr) const = 0;
    virtual std::set<int> GetPhaseIterations() const = 0;
    // Whether the batch preprocessing of a model's Y variable applies to the
    // run that begins with the observation; every run by default.
    virtual bool GetBatchProcessing(const ObservationInfo* pInfo, int iValue) const
    {
        (void)pInfo;
        (void)iValue;
        return true;
    }
    // Overwrites the values of an existing column (1-based position).
    virtual void SetColumn(int iPosition, const NCDataVector<float>& values) = 0;
    // Adds columns at the end.
    virtual void AppendColumns(const NCDataMatrix<float>& columns,
                               const NCIntegralVector<unsigned int, 0u>& varIDs) = 0;

    // The batch-level prediction data of batch data for the given phase
    // iterations; null for data that are not batch data.
    std::shared_ptr<PredictionData> CreateBatchSummaryPredictionData(int iModel,
                                                                     const std::set<int>& phaseIterations) const;

    // The trailing digits of a name containing "_session_", else 0;
    // std::out_of_range for digits beyond the int range.
    int GetCalibrationSessionNumber() const;
    // MD5 of the values as little-endian float32, row by row.
    void CalculateMD5();
    const MD5::RawDigest* GetDigest() const { return mpDigest.get(); }
    // Overwrites the columns whose variables the data hold and appends the others.
    void MergeColumns(const NCDataMatrix<float>& columns, const NCIntegralVector<unsigned int, 0u>& varIDs);

    std::recursive_mutex& GetMutex() { return mMutex; }

protected:
    virtual std::shared_ptr<PredictionData> DoCreateBatchSummaryPredictionData(int, const std::set<int>&) const
    {
        return nullptr;
    }

private:
    std::recursive_mutex mMutex;
    std::unique_ptr<MD5::RawDigest> mpDigest;
};
