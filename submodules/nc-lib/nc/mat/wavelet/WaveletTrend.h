// Trend removal and padding of signals before a periodic transform: the
// detrending (none, mean, linear) and the padding ramp that lets a signal
// end close to where it began. Single-threaded, no shared state.
#pragma once

#include <string>

#include "nc/mat/DataVector.h"

namespace Wavelet
{
// A fixed underlying type: a stored value outside the modes is read as it
// is and refused by the checks, not undefined.
enum DetrendMode : int
{
    DetrendNone = 0,
    DetrendMeanMode = 1,
    DetrendLinearMode = 2
};

// Display name "None", "Mean" or "Linear" for 0, 1, 2; null otherwise.
const char* DetrendStr(int eMode);
// The mode whose display name equals pName exactly, else eFallback.
DetrendMode Detrend(const char* pName, DetrendMode eFallback);
// The display name through the message catalogues (context "Wavelet
// detrend mode"); std::logic_error for a mode other than 0, 1, 2.
std::string DetrendStrLocal(int eMode);

// Removes the trend in place. Mode 1 subtracts the mean of the present
// values (rIntercept); mode 2 a least-squares line over the positions 1..n
// of the present values (rIntercept, rSlope); missing values stay missing.
// Mode 0, and any other mode, change nothing.
void DetrendVector(NCDataVector<float>* pVector, int eMode, long double& rIntercept, long double& rSlope);

// Adds the trend back in place: mode 1 the intercept, mode 2 intercept +
// slope * position (1-based); sums in double, a result of -99 is missing.
void RetrendVector(NCDataVector<float>* pVector, int eMode, double dIntercept, double dSlope);

// Extends the vector to iLength values (nothing when it is not longer): one
// new value is half the difference of the last and the first value; more
// values ramp straight from the last value to the first. An empty vector has
// no first value and meets its index check (PreconditionViolation).
void PadVector(NCDataVector<float>* pVector, int iLength);
} // namespace Wavelet
