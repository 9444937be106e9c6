// What one batch prediction request hands the project core: the caller's
// rows of one new batch (every phase) as temporary observations with the
// batch and phase identifiers, the batch record with its batch-condition
// values, the phase-iteration-condition values per phase and the caller's
// local-centering values.
//
// 1. KRBatchDatasetComponents and the factories live for one request; the
//    prediction data point at them and must not outlive the request.
// 2. KRBatchPredictionData answers type 0x20 and hands out its own batch
//    record (never recomputed from the rows). Its batch summary data
//    (batch-level rows) are made from the caller's values: the batch's
//    batch-level observation with the batch conditions, or, with
//    phase-iteration rows, one new temporary observation per phase run,
//    recorded with the request so that the batch prediction releases it.
// 3. The caller's local-centering values are added to the project's, each
//    phase's under its own phase key, for every prediction made from these
//    data (the phase models' included).
// 4. The prediction-data name counter and the batch-name counter are each
//    process-wide and atomic: neither restarts while the library is loaded.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "handles/KRDatasetComponents.h"
#include "handles/KRPredictionData.h"
#include "nc/dataset/BatchInfo.h"

class KRProject;

// The batch record of a predicted batch: a BatchInfo that also holds the
// batch's batch-level observation ("$" and the batch name).
class KRBatchInfo : public BatchInfo
{
public:
    KRBatchInfo(const BatchInfo& info, std::shared_ptr<ObservationInfo> pBatchLevelObs);
    ~KRBatchInfo() override;

    std::shared_ptr<BatchInfo> Clone() const override;
    const std::shared_ptr<ObservationInfo>& GetBatchLevelObservation() const noexcept { return mpBatchLevelObs; }

private:
    std::shared_ptr<ObservationInfo> mpBatchLevelObs;
};

// The caller's centre values of one phase: the identifier key they apply to
// (series position and phase name; (-1, "") applies to any observation) and
// the values by variable identifier.
struct KRLocalCenteringInfo
{
    using Values = std::map<std::uint32_t, std::pair<std::string, float>>;

    int miKey = -1;
    std::shared_ptr<Values> mpValues = std::make_shared<Values>();
};

class KRBatchDatasetComponents : public KRDatasetComponents
{
public:
    explicit KRBatchDatasetComponents(const NCIntegralVector<unsigned int, 0u>& varIDs);

    // "KRBatch<n>", the name of the next batch predicted (or of a batch
    // evolution model handle's temporary observation): n counts from 1 over
    // the whole process, whichever project asks. Atomic: threads never draw
    // the same n.
    static std::string NewBatchName();

    std::shared_ptr<BatchInfoVector> mpBatchInfoVector;
    // The local-centering records that reach the prediction, in phase order.
    std::vector<KRLocalCenteringInfo> mLocalCentering;
};

// The observation information of the rows of one phase of a new batch.
class BatchObservationInfoFactory : public ObservationInfoFactory
{
public:
    BatchObservationInfoFactory(int iBatchSeries, std::string strBatchName, int iPhaseSeries, std::string strPhaseName,
                                int iPhaseNumber);
    ~BatchObservationInfoFactory() override;

    // "Obs<row>_<batch>_<phase>" with a new temporary identifier; series
    // 2..count get the batch name, the phase name or "A"; the phase number
    // as the observation's class.
    std::unique_ptr<ObservationInfo> CreateObservationInfo(KRProject& rProject, int iRow, int iSeriesCount) override;
    int GetCreated() const noexcept { return miCreated; }

private:
    int miBatchSeries;
    std::string mstrBatchName;
    int miPhaseSeries;
    std::string mstrPhaseName;
    int miCreated = 0;
    int miPhaseNumber;
};

class KRBatchPredictionData : public KRPredictionData
{
public:
    using ConditionValues = std::map<std::string, NCDataMatrix<float>>;

    KRBatchPredictionData(const std::shared_ptr<KRXProject>& pProject, KRBatchDatasetComponents& components,
                          ConditionValues conditionValues, NCIntegralVector<unsigned int, 0u> conditionVarIDs,
                          KRProject* pProjectHandle, std::vector<std::uint32_t>* pTempObsIDs);
    ~KRBatchPredictionData() override;

    // "KRBatchPredictionData_<n>" (its own counter; the data themselves are
    // named as single-model prediction data are).
    static std::string CreateName();

    int GetDataType() const override { return 0x20; }
    std::shared_ptr<const BatchInfoVector> GetBatchInfoVector() const override { return mpBatchInfoVector; }
    // The project's local-centering data with the caller's values added.
    std::shared_ptr<const LocalCenteringData> GetLocalCentering() const override;

protected:
    std::shared_ptr<PredictionData>
    DoCreateBatchSummaryPredictionData(int iModel, const std::set<int>& phaseIterations) const override;

private:
    std::shared_ptr<BatchInfoVector> mpBatchInfoVector;
    ConditionValues mPhaseIterationConditionValues;
    NCIntegralVector<unsigned int, 0u> mPhaseIterationConditionVarIDs;
    std::vector<KRLocalCenteringInfo> mLocalCentering;
    KRProject* mpProjectHandle;
    // The request's list of temporary identifiers: the phase-run rows made
    // here are appended, so that the batch prediction releases them.
    std::vector<std::uint32_t>* mpTempObsIDs;
    mutable std::shared_ptr<const LocalCenteringData> mpCentering;
    mutable bool mbCenteringMade = false;
};

// The batch-level (batch summary) rows of a batch prediction: type 0x50.
class KRBatchLevelPredictionData : public PredictionDataSource
{
public:
    using PredictionDataSource::PredictionDataSource;
    ~KRBatchLevelPredictionData() override;

    int GetDataType() const override { return 0x50; }
};

// The phase iteration of data row iRow (1-based) from a phase's iteration
// list: element iRow when present and not missing, else the last element
// when not missing, else 1.
int PhaseIterationOfRow(const std::vector<int>& iterations, int iRow);
