#include "nc/mat/ReallocationPolicy.h"

#include <algorithm>
#include <limits>

const int ReallocationPolicy::iMaxAdd;

int ReallocationPolicy::GetNewSize(int iCurrent, int iRequested)
{
    if (iRequested <= iCurrent)
        return iCurrent;
    if (iCurrent == 0)
        return std::max(iRequested, 4);
    // 64-bit so that a capacity near the int limit does not overflow.
    const long long grown = static_cast<long long>(iCurrent) + std::min(iCurrent, iMaxAdd);
    const long long wanted = std::max<long long>(grown, iRequested);
    return static_cast<int>(std::min<long long>(wanted, std::numeric_limits<int>::max()));
}
