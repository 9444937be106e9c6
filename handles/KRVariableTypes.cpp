/*
 * Two stateless lookups: one translates a type by table, the other decides whether a context is
 * passed on.
 */
#include "handles/KRVariableTypes.h"

#include <array>

int GetKRVariableType(int iInternalType)
{
    static constexpr std::array<int, 24> kTable = {1,  2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12,
                                                   13, 0, 0, 0, 0, 0, 0, 0, 0, 0,  14, 15};
    // Unsigned wrap-around turns 0 and negatives into huge indexes, so one comparison guards both
    // ends.
    const unsigned int uIndex = static_cast<unsigned int>(iInternalType) - 1u;
    return uIndex < kTable.size() ? kTable[uIndex] : 0;
}

int VariableContext(int iInternalType, int iContext)
{
    switch (iInternalType) {
    case 4:
    case 14:
    case 15:
    case 17:
    case 18:
    case 19:
    case 20:
        return iContext;
    default:
        return -1;
    }
}
