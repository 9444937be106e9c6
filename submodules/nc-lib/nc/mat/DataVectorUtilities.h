// Static helpers over float value vectors: interpolation between two vectors
// given at two positions and of a curve onto new positions, the centred moving
// average and median, the gap filling shared by the straight-line baseline and
// the peak filters, the peak-normalisation factor and the closest index in a
// sorted vector.
//
// Every function treats -99 as missing and writes -99 where no result exists.
// None keeps state; all may run on several threads at once on different
// vectors. Errors: InterPolateVec throws InvalidArgument, PeakNormal throws
// NCError for a range it would read outside the vector (a peak height at a
// position outside it is the vector's index PreconditionViolation); the
// others report nothing.
#pragma once

#include <set>

#include "nc/mat/DataVector.h"

namespace DvMath
{
// What InterPolate gives outside the two positions.
enum EExtrapolate : int
{
    Linear = 0,   // the line through the two points extended
    Constant = 1, // the value at the nearer end
    None = 2      // missing
};

// |a - b| <= 2^(e - 23), e the binary exponent of the operand of larger magnitude.
bool NearlyEqual(double a, double b);
} // namespace DvMath

class NCDataVectorUtilities
{
public:
    // Element by element the value at x of the line through (x1, rY1[i]) and
    // (x2, rY2[i]); the sizes must match (precondition).
    static NCDataVector<float> InterPolate(float x1, float x2, const NCDataVector<float>& rY1,
                                           const NCDataVector<float>& rY2, float x, DvMath::EExtrapolate eMode);
    // The curve y(x) (x sorted either way, y may have gaps) at every position
    // of newX. Throws InvalidArgument("InterPolate") for sizes of x and y that
    // differ or a missing value in x or newX.
    static NCDataVector<float> InterPolateVec(const NCDataVector<float>& newX, const NCDataVector<float>& x,
                                              const NCDataVector<float>& y);

    // Centred moving mean (single-precision running sum) and median of the
    // present values in the window j + w/2 - w + 1 .. j + w/2 cut to the
    // vector; all missing for w < 1 or w above the length.
    static NCDataVector<float> Average(const NCDataVector<float>& v, int iWidth);
    static NCDataVector<float> Median(const NCDataVector<float>& v, int iWidth);
    // -99 for an empty set; the middle value, or the mean of the two middle ones.
    static float GetMedian(const std::multiset<float>& values);

    // Fills the missing values in place: leading ones take the first present
    // value, trailing ones the last, inner runs the straight line by position
    // between their neighbours. A vector without a present value is left as it is.
    static void FillGaps(NCDataVector<float>& v);

    // |v[from]| (to < 0), else the sum of |v| or the absolute value of the sum
    // over from..to, of the gap-filled copy of v, in double precision (0 when
    // 0 <= to < from, whatever from is). A range from..to it would read
    // outside 1..size throws NCError; with to < 0, a from outside 1..size is
    // the vector's index PreconditionViolation.
    static double PeakNormal(const NCDataVector<float>& v, int iFrom, int iTo, bool bSumOfAbsolutes);

    // 1-based index of the value closest to x in a sorted vector (ties go to
    // the later one); -1 for an empty vector, 0 when every value is missing.
    static int GetClosestIndex(const NCDataVector<float>& v, float x);
};
