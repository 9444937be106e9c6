#include "utl/DvMiscUtl.h"

#include <cmath>
#include <limits>

namespace DvMiscUtl
{
int RoundFloat(float x)
{
    if (std::isnan(x))
        return 0;
    const double dx = x;
    const double c = std::ceil(dx);
    const double f = std::floor(dx);
    double v;
    if (c - dx < dx - f)
        v = c;
    else if (dx - f < c - dx)
        v = f;
    else
        v = dx > 0 ? c : f;
    const bool bOdd = std::fmod(v, 2.0) != 0.0;
    if (v - dx == 0.5 && bOdd)
        v -= 1;
    else if (v - dx == -0.5 && bOdd)
        v += 1;
    if (v >= static_cast<double>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (v <= static_cast<double>(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return static_cast<int>(v);
}
} // namespace DvMiscUtl
