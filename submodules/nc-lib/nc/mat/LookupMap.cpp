/*
 * Finds the position of each identifier by indexing the reference list once in a map, so the list
 * is not scanned again for each lookup.
 */
#include "nc/mat/LookupMap.h"
#include "nc/util/MissingValue.h"

#include <map>

using NCMissing::kMisInt;

NCIntegralVector<int, kMisInt> GetIndexLookupVector(const NCIntegralVector<unsigned int, 0u>& rLookFor,
                                                    const NCIntegralVector<unsigned int, 0u>& rReference)
{
    // Starts at -1 so that the second loop writes only found identifiers.
    NCIntegralVector<int, kMisInt> result(rLookFor.Size(), -1);
    std::map<unsigned int, int> positions;
    for (int i = 1; i <= rReference.Size(); ++i)
        positions.emplace(rReference[i], i); // keeps the first position of a repeated identifier
    for (int k = 1; k <= rLookFor.Size(); ++k) {
        const auto it = positions.find(rLookFor[k]);
        if (it != positions.end())
            result(k) = it->second;
    }
    return result;
}
