// PredictionDataSource: the persistent prediction data of a project. Rows are
// observations of the project's observation table; columns (variables named
// by unique identifier) and values are derived on first use from the
// project's datasets that hold those observations, or given at construction.
//
// What the object guarantees:
//  1. It holds its project weakly; every operation that needs the project
//     throws NCError "The project of the prediction data is no longer open."
//     once the project has gone (never a dereference of a dead project).
//  2. Observation infos that the object owns (batch-level rows it made) are
//     shared with every copy, so no copy ever points at freed infos.
//  3. Derived state (columns, used datasets, identifier series, data type) is
//     rebuilt lazily after every row edit; values are fetched once and kept
//     until an edit drops them. A failed fetch leaves no half-filled cache.
//  4. Stored form "NCPREDICTIONDS" 1: every required entry is read into
//     locals first, so a refused or damaged record leaves the object as it
//     was.
//
// Rows and columns count from 1. Not thread-safe: one thread at a time; the
// recursive lock of PredictionData is for the project's prediction request.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <boost/uuid/uuid.hpp>

#include "dvstream/UStream.h"
#include "nc/dataset/PredictionData.h"
#include "nc/util/MissingValue.h"

class ModelProject;
class TermLagInfo;

class PredictionDataSource : public PredictionData, public virtual UStreamBase
{
    DV_USTREAMABLE_VERSIONED(UStreamBase)

public:
    using OwnedInfos = std::vector<std::unique_ptr<ObservationInfo>>;
    // The phase-iteration selector that stands for all rows.
    static constexpr int kUseAllRows = -1;

    // Form 1: empty, to be read from a stream or filled.
    explicit PredictionDataSource(const std::shared_ptr<ModelProject>& pProject);
    // Form 2: the given rows; pOwned holds infos the rows may point into.
    PredictionDataSource(const std::string& strName, const std::shared_ptr<ModelProject>& pProject,
                         ObservationInfoVector rows, OwnedInfos owned);
    // Form 3: values given; nothing is taken from the project's datasets.
    PredictionDataSource(const std::string& strName, const std::shared_ptr<ModelProject>& pProject,
                         const NCDataMatrix<float>& values, const NCIntegralVector<unsigned int, 0u>& varIDs,
                         ObservationInfoVector rows, const std::vector<int>& usedObsAliases,
                         const std::vector<int>& usedVarAliases);
    // Same identity, rows, columns and cached values; no digest, no applied
    // calibration transfers; owned infos are shared with the source.
    PredictionDataSource(const PredictionDataSource& other);
    PredictionDataSource& operator=(const PredictionDataSource&) = delete;
    ~PredictionDataSource() override;

    // ---- data-container interface -----------------------------------------------------------
    int GetNumber() const override { return miNumber; }
    int GetDataType() const override;
    std::string GetName() const override { return msName; }
    const ObservationInfoVector& GetObservationInfoVector() const override { return mObservationInfos; }
    NCIntegralVector<unsigned int, 0u> GetVarIDs() const override;
    int SizeObservations() const override { return mObservationInfos.Size(); }
    int SizeVariables() const override;
    const std::vector<int>& GetUsedObsAliases() const override;
    const std::vector<int>& GetUsedVarAliases() const override;
    unsigned int GetVarID(int ix) const override;
    const ObservationInfo* GetObservationInfo(int ix) const override;
    // Null when the project does not know the column's variable.
    const VariableInfo* GetVariableInfo(int ix) const override;
    const std::string& GetObservationID(int ix, int alias) const override;
    // NCError when the project does not know the column's variable.
    const std::string& GetVariableID(int ix, int alias) const override;
    std::shared_ptr<const BatchInfoVector> GetBatchInfoVector() const override;
    // NCError when the project does not know the column's variable.
    std::string GetStrValue(int row, int col) const override;
    NCDataMatrix<float> DoGetData(bool bLocalCentering,
                                  std::shared_ptr<const DefaultCenterValues> pDefaults) const override;

    // ---- prediction-data interface ----------------------------------------------------------
    std::set<int> GetPhaseIterations() const override { return mPhaseIterations; }
    void SetColumn(int iPosition, const NCDataVector<float>& values) override;
    void AppendColumns(const NCDataMatrix<float>& columns, const NCIntegralVector<unsigned int, 0u>& varIDs) override;

    // ---- identity and set-up ------------------------------------------------------------------
    const boost::uuids::uuid& GetUUID() const noexcept { return mUUID; }
    const std::vector<int>& GetUsedDatasets() const;
    // Runs the set-up from the project's datasets now.
    void Update() const;
    bool IsModified() const noexcept { return mbModified; }
    bool NeedsSetup() const noexcept { return mbNeedsSetup; }
    bool HasCachedValues() const noexcept { return mpData != nullptr; }
    void SetNumber(int iNumber) { miNumber = iNumber; }
    int GetWhatIfStartRow() const noexcept { return miWhatIfStartRow; }
    // The first row of the what-if observations (-1: none); for data whose
    // values were given (form 3), which have no datasets to find it in.
    void SetWhatIfStartRow(int iRow) noexcept { miWhatIfStartRow = iRow; }
    void SetTitle(const char* szTitle);
    void SetDataType(int iDataType) { miDataType = iDataType; }
    void SetPhaseIterations(const std::set<int>& phaseIterations) { mPhaseIterations = phaseIterations; }

    // ---- row edits (each drops the derived state and marks the object modified) ------------------
    void Clear();
    void SetObservationInfos(const ObservationInfoVector& rows, const NCDataContainerBase* pSource);
    void AppendObservationInfos(const ObservationInfoVector& rows, const NCDataContainerBase* pSource);
    // Inserts before row iPos; any position outside the rows appends.
    void InsertObservation(const ObservationInfo* pInfo, int iPos);
    // NCError for a row outside 1..number of rows (nothing changes).
    void RemoveObservation(int iRow);
    void RemoveObservations(const ObservationInfoVector& infos);
    // The rows at the positions, in that order (repeats allowed); keeps the
    // columns and reduces cached values alike. NCError for a position
    // outside the rows (nothing changes).
    PredictionDataSource& Reduce(const NCIntegralVector<int, NCMissing::kMisInt>& positions);
    // Sorts the rows by an identifier series (bByID, natural order without
    // regard to case, stable) or by a column's values; returns the applied
    // order, empty when the series or column does not exist.
    NCIntegralVector<int, NCMissing::kMisInt> Sort(int iWhichVec, bool bByID, bool bDescending);

    // ---- batches, phases and lags --------------------------------------------------------------
    // Regroups the rows so that each batch is one run (first-appearance order;
    // within a batch by phase number when the table has phases). Stable.
    static void EnsureConsecutiveBatches(ObservationInfoVector& rows, const NCObservations& observations);
    // Whether a dataset is the output of one of the two wavelet time-series
    // filters of the project (found by the dataset's source identifier).
    static bool IsWaveletTimeSeriesOutput(const ModelProject& project, const NCDataContainerBase& info);
    // The phases whose batch-level variables the model's data use (the
    // phase-iteration rows of its batch summary data keep only those);
    // empty for none named, which keeps every phase.
    static std::set<std::string> BatchLevelPhases(const ModelProject& project, int iModel);
    void AddBatches(const std::set<std::string>& batches);
    // Removes whole batches by 0-based batch position (ascending).
    void RemoveBatches(const std::vector<int>& positions);
    bool CrossesPhaseBoundary(int iRowA, int iRowB) const;
    // The value of column iCol at row iRead seen from row iCurrent: -99 outside
    // the rows or across a batch, phase or what-if boundary.
    float GetLaggedValue(int iCol, int iRead, int iCurrent) const;
    float GetLaggedValue(int iCol, const TermLagInfo& lag, int iCurrent, int* pSteps = nullptr) const override;
    // The local-centering data the values are centred with: the project's
    // (prediction data of the C interface add the caller's values).
    virtual std::shared_ptr<const LocalCenteringData> GetLocalCentering() const;
    // Applies each listed transfer of the project not applied before, in
    // order, to the cached values; an identifier the project lacks throws
    // std::out_of_range ("map::at").
    void AddCalibrationTransfer(const std::vector<unsigned int>& transfers);
    bool IsCalibrationTransferred() const { return !mCalibrationTransfers.empty(); }
    void ClearCalibrationTransfer();

    // ---- choosing observations of the project ------------------------------------------------------
    static bool GetObservationInfoVectorAsClass(const std::shared_ptr<ModelProject>& pProject, int iModel, int iClass,
                                                ObservationInfoVector& rOut);
    static bool GetObservationInfoVectorAsWorkset(const std::shared_ptr<ModelProject>& pProject, int iModel,
                                                  ObservationInfoVector& rOut);
    static void GetObservationInfoVectorAsBatches(const std::shared_ptr<ModelProject>& pProject,
                                                  const std::set<std::string>& batches, ObservationInfoVector& rOut);
    static bool GetObservationInfoVectorAsComplement(const std::shared_ptr<ModelProject>& pProject, int iModel,
                                                     ObservationInfoVector& rOut);

protected:
    std::shared_ptr<PredictionData>
    DoCreateBatchSummaryPredictionData(int iModel, const std::set<int>& phaseIterations) const override;

    // The project, or NCError when it has gone.
    std::shared_ptr<ModelProject> LockProject() const;

private:
    void SetupIfNeeded() const;
    void SetupData() const;
    // The cached values, fetched when absent.
    const NCDataMatrix<float>& CachedValues() const;
    // The rows that a batch-condition dataset kept per batch ("$" and the
    // batch) does not hold itself take their batch's row, cell by cell, over
    // what an earlier dataset gave (held: the rows the dataset holds).
    void FillFromBatchSummaryRows(const ModelProject& project, const NCDataContainerBase& dataset,
                                  const NCDataMatrix<float>& dsValues,
                                  const NCIntegralVector<unsigned int, 0u>& dsVarIDs,
                                  const std::vector<std::pair<int, int>>& columnMap, const std::vector<bool>& held,
                                  NCDataMatrix<float>& rValues) const;
    // Keeps the rows, drops everything derived from them.
    ObservationInfoVector TakeRowsAndClear();
    // Whether rows from the source are added as whole batches; otherwise
    // NCError for a missing description among them.
    bool CheckAppendedRows(const ObservationInfoVector& rows, const NCDataContainerBase* pSource) const;

    std::weak_ptr<ModelProject> mwpProject;
    ObservationInfoVector mObservationInfos;
    std::shared_ptr<const OwnedInfos> mpOwnedObservationInfos;
    mutable NCIntegralVector<unsigned int, 0u> mVarIDs;
    std::set<unsigned int> mCalibrationTransfers;
    // The values and columns before the first transfer, for data whose
    // values were given at construction.
    std::shared_ptr<const NCDataMatrix<float>> mpUntransferred;
    NCIntegralVector<unsigned int, 0u> mUntransferredIDs;
    mutable std::shared_ptr<NCDataMatrix<float>> mpData;
    mutable std::shared_ptr<const BatchInfoVector> mpBatchInfos;
    boost::uuids::uuid mUUID{};
    mutable std::vector<int> mUsedDatasets;
    mutable bool mbNeedsSetup = true;
    mutable int miDataType = 0;
    std::string msName;
    bool mbModified = false;
    mutable std::vector<int> mUsedObsAliases;
    mutable std::vector<int> mUsedVarAliases;
    int miNumber = -1;
    mutable int miWhatIfStartRow = -1;
    std::set<int> mPhaseIterations{-1};
};
