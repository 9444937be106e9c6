// The prediction data one prediction request hands the project core: a
// PredictionDataSource over the caller's rows (KRDatasetComponents), with
// the caller's lagged values for the steps before the first row.
//
// 1. Lives for one request; the components outlive it.
// 2. Ordinary data (type 1), no stored number (-1), no batch structure.
// 3. The name counter is process-wide and atomic.
#pragma once

#include <memory>
#include <string>

#include "nc/predict/PredictionDataSource.h"

class KRDatasetComponents;
class KRXProject;

class KRPredictionData : public PredictionDataSource
{
public:
    KRPredictionData(const std::shared_ptr<KRXProject>& pProject, const KRDatasetComponents& components);
    ~KRPredictionData() override;

    // "KRPredictionData_<n>", n counting from 1 in the process.
    static std::string CreateName();

    int GetNumber() const override { return -1; }
    int GetDataType() const override { return 1; }
    std::shared_ptr<const BatchInfoVector> GetBatchInfoVector() const override { return {}; }
    bool HasExternalLags() const override;
    // A plain lag reads the rows as PredictionDataSource does (-99 past the
    // last); a row before the first comes from the caller's lagged values of
    // the column's variable, keyed by the steps before the first row, as
    // GetExternalLagData hands them to the pipe: -99 without an entry. A
    // dynamic lag while the caller gave lagged values is an internal error.
    float GetLaggedValue(int iCol, const TermLagInfo& lag, int iCurrent, int* pSteps = nullptr) const override;

    // The caller's lagged values of the keyed columns (by position, ascending)
    // as the block of rows before the first new observation, as deep as the
    // largest lag the caller gave but no deeper than maxSteps, the steps the
    // reader asks for (a lag the reader never reaches sizes nothing); the
    // doubles are not read. Null without lags or columns, or for maxSteps
    // below 1.
    std::shared_ptr<const NCDataMatrix<float>> GetExternalLagData(const std::map<int, double>& columns,
                                                                  int maxSteps) const override;

private:
    const KRDatasetComponents& mrComponents;
};
