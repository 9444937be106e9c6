// Smoothing of batch maturity trajectories, segment by segment (phase runs),
// and the generated time variable "$Time" of batch datasets.
//
// Trajectory arrays are raw 1-based float arrays (element 0 unused) so that a
// segment of a longer vector is passed as a pointer into it; -99 is missing.
// Every smoothing call carries the expected start and end of a trajectory:
// they give the direction (+1 when end > start) and the fallback ramp.
#pragma once

#include <memory>

#include "nc/mat/DataMatrix.h"
#include "nc/mat/DataVector.h"
#include "nc/mat/IntegralVector.h"

class BatchImportSettings;
class NCDataSet;

// Fills the missing values of values[1..n] in place: ends extrapolated with
// the slope of their two nearest known values (flat against the direction),
// inner gaps along the straight line; a trajectory with one known value or
// none becomes a ramp of slope (end - start) / n through it (ending at end
// when nothing is known). A missing value never enters a slope.
void Interpolate(float* values, int n, float start, float end, int direction);

// Smooths one segment: values[1..n] is gap-filled and raised in place, out[1..n]
// receives the result, whose every step advances by at least the minimum
// increment; leading missing values stay missing.
void SmoothPhase(float* values, float* out, int n, float start, float end, const NCDataMatrix<float>* pHat,
                 bool bCoarse);

class Smooth
{
public:
    Smooth() = delete;

    // The n x n hat matrix of the centred local line (or parabola) through a
    // window of n points; the window's mean is subtracted before and added
    // after applying it.
    static std::unique_ptr<NCDataMatrix<float>> GetHatMatrix(int n, bool bQuadratic);
    // The hat matrix for trajectories of typical length n: above 30 a
    // quadratic window of the odd rounded square root, else a linear window
    // of min(n, 5). An empty matrix for n < 1.
    static std::unique_ptr<NCDataMatrix<float>> GetHatMatrix(int n);
    // |end - start| / (n * 50) when coarse, else / (n * 1000).
    static float GetAbsMinMaturityIncrement(float start, float end, int n, bool bCoarse);
    // A new vector with every segment (between consecutive beginnings; one
    // segment when pBeginnings is null) smoothed by SmoothPhase, the segments
    // in parallel (the same result for every thread count).
    static std::unique_ptr<NCDataVector<float>> SmoothVector(const NCDataVector<float>* pValues,
                                                             const NCIntVector* pBeginnings, float start, float end,
                                                             const NCDataMatrix<float>* pHat, bool bCoarse);
    // Creates (once) or refills the "$Time" column of a batch dataset: the
    // running number 0, 1, 2, ... within each phase segment (batch segment
    // without phases), formula "IndexByPhase(0)"; registers it with the
    // settings and makes it the Y variable of exactly the classes without
    // one. NCError when the dataset's project is gone or it has no batches.
    static bool CreateAndInsert_DollarTime(std::shared_ptr<NCDataSet> pDataSet, BatchImportSettings* pSettings);
};
