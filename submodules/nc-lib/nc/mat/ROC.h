// Receiver operating characteristic of a classifier score.
#pragma once

#include "nc/mat/BoolVector.h"
#include "nc/mat/DataVector.h"

namespace Sta
{
// Builds the ROC curve of scores against class membership (true = in the
// class). With m distinct non-missing scores the outputs hold m + 1 points,
// from (0, 0) to (1, 1); the thresholds walk the distinct scores in
// descending (or ascending) order, the first one repeated for (0, 0).
// Missing scores (-99) take no part. Throws NCError when the vectors differ
// in size or when either class has no observation with a score.
void GetROC(const NCDataVector<float>& rScores, const BoolVector& rMembership, bool bDescending,
            NCDataVector<float>& rTruePositiveRates, NCDataVector<float>& rFalsePositiveRates,
            NCDataVector<float>& rThresholds);

// Trapezoid area under the curve y(x); x holds at least as many values as y.
float GetROCAreaUnderCurve(const NCDataVector<float>& rY, const NCDataVector<float>& rX);
} // namespace Sta
