// The maturity grid of batch evolution models: built once from the maturity
// values of many batches, it resamples any batch trajectory onto the common
// grid by linear interpolation in maturity. The static estimators (grid size,
// median start and end points) also serve the batch Y-variable treatment.
//
// Batches are passed as one maturity vector over all observations in batch
// order and a vector of 1-based beginnings: batch k runs from beginnings[k]
// to the row before beginnings[k + 1], the last to the end of the values.
// Each estimator needs at least one batch; a beginning outside the values is
// NCInternalError.
//
// Stored as "Aligner" version 3 (version 2 is read, without the flat-end flag
// it means flat ends).
#pragma once

#include <memory>

#include "dvstream/UStream.h"
#include "nc/mat/DataMatrix.h"
#include "nc/mat/DataVector.h"
#include "nc/mat/IntegralVector.h"

class BatchAligner : public UStreamBase
{
    DV_USTREAMABLE_VERSIONED(UStreamBase)

public:
    BatchAligner() = default;
    BatchAligner(const BatchAligner& other);
    BatchAligner& operator=(const BatchAligner& other);
    ~BatchAligner() override;

    // Takes a ready grid; the direction follows its ends (last >= first rises).
    void Init(const NCDataVector<float>& grid, bool bFlatEnd);
    // Builds the grid from the batches' maturities. With bMedianStartEnd the
    // ends are moved to the median start and the last maturity. Missing
    // maturities sort last when falling: a pick among them after a real
    // value is a missing grid point, at which every aligned value is missing.
    void Init(const NCDataVector<float>* pMaturity, const NCIntVector* pBeginnings, bool bMedianStartEnd,
              bool bFlatEnd);

    // The grid (null before Init or a read gives one).
    const NCDataVector<float>* GetTimeMaturityVector() const noexcept { return mpTimeMaturityVector.get(); }
    bool IsIncreasing() const noexcept { return mbIncreasing; }
    bool IsFlatEnd() const noexcept { return mbFlatEnd; }

    // Resamples n values at n maturities (time order, zero-based arrays) onto
    // the grid. rAligned must hold one element per grid point (when the grid
    // is not empty and n > 0; else NCInternalError). Maturity that is not
    // monotone in the grid's direction is NCError and leaves rAligned as it
    // was.
    void Align(const float* pValues, const float* pMaturity, int n, NCDataVector<float>& rAligned) const;
    // A new vector of one element per grid point; equal sizes are required.
    std::unique_ptr<NCDataVector<float>> Align(const NCDataVector<float>& data,
                                               const NCDataVector<float>& maturity) const;
    // Every column of data into the same column of rAligned (one row per grid point).
    void Align(const NCDataMatrix<float>& data, const NCDataVector<float>& maturity,
               NCDataMatrix<float>& rAligned) const;
    std::unique_ptr<NCDataMatrix<float>> Align(const NCDataMatrix<float>& data,
                                               const NCDataVector<float>& maturity) const;

    // Every run of n values at n maturities (1-based arrays; run r from
    // beginnings[r] to the row before beginnings[r + 1], the last to row n)
    // as row r of a new matrix, each row what Align gives for the run. The
    // runs are spread over the threads of the switch; the rows are the same
    // for any thread count. The refusal of the first run (in run order)
    // whose maturity is not monotone is thrown; a beginning outside the
    // values is NCInternalError. An aligner without a grid gives rows of no
    // column.
    NCDataMatrix<float> AlignRuns(const float* pValues, const float* pMaturity, int n,
                                  const NCIntVector& beginnings) const;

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
    // With bUseMedian the median end point; otherwise the largest (rising) or
    // smallest (falling) last present value after each run's first row; -99
    // when there is none.
    static float GetLastMaturity(const NCDataVector<float>* pValues, const NCIntVector* pBeginnings, bool bUseMedian,
                                 bool bIncreasing);
    // The number of batches whose duration exceeds 1.5 times the median
    // duration, at most half the batches; 0 with bSkip. Batches whose first or
    // last maturity is missing have no duration.
    static int HasLongBatches(const NCDataVector<float>* pValues, const NCIntVector* pBeginnings, bool bSkip);

private:
    // Align's resampling of a run (zero-based arrays, n > 0, a grid of at
    // least one point) into pOut[1..g]; the number of missing results.
    // bGridGoesOn: every grid point at or after the one before it in the
    // grid's direction.
    int AlignInto(const float* pValues, const float* pMaturity, int n, float* pOut, bool bGridGoesOn) const;

    std::unique_ptr<NCDataVector<float>> mpTimeMaturityVector;
    bool mbIncreasing = true;
    bool mbFlatEnd = false;
};
