// The maturity grid of batch evolution models. For now the batch-level
// estimators that worksets use to initialise a batch Y-variable treatment:
// the median start and end points of the batch runs and the grid size.
//
// Runs: run k goes from beginnings[k] to the row before beginnings[k + 1],
// the last run to the end of the values. Each estimator needs at least one
// run; a beginning outside the values is NCError.
#pragma once

#include "nc/mat/DataVector.h"
#include "nc/mat/IntegralVector.h"

class BatchAligner
{
public:
    // The smaller of the median run length (element (R + 1) / 2 of the
    // ascending lengths) and the average run length (values / R); with
    // pbIncreasing, whether the values increase over the runs.
    static int EstimateTimeMaturityVectorSize(const NCDataVector<float>* pValues, const NCIntVector* pBeginnings,
                                              bool* pbIncreasing = nullptr);
    // Median of each run's first present value before its last row.
    static float GetMedianStartPoint(const NCDataVector<float>* pValues, const NCIntVector* pBeginnings);
    // Median of each run's last value; when more than half of those are
    // missing, of each run's last present value after its first row.
    static float GetMedianEndPoint(const NCDataVector<float>* pValues, const NCIntVector* pBeginnings);
};
