// Trend removal and padding of signals before a periodic transform: the
// detrending (none, mean, linear) and the padding ramp that lets a signal
// end close to where it began. Single-threaded, no shared state.
#pragma once

#include "nc/mat/DataVector.h"

namespace Wavelet
{
enum DetrendMode
{
    DetrendNone = 0,
    DetrendMeanMode = 1,
    DetrendLinearMode = 2
};

// Removes the trend in place. Mode 1 subtracts the mean of the present
// values (rIntercept); mode 2 a least-squares line over the positions 1..n
// of the present values (rIntercept, rSlope); missing values stay missing.
// Mode 0, and any other mode, change nothing.
void DetrendVector(NCDataVector<float>* pVector, int eMode, long double& rIntercept, long double& rSlope);

// Extends the vector to iLength values (nothing when it is not longer): one
// new value is half the difference of the last and the first value; more
// values ramp straight from the last value to the first.
void PadVector(NCDataVector<float>* pVector, int iLength);
} // namespace Wavelet
