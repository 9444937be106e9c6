// Translation of identifiers into their positions within another list.
#pragma once

#include "nc/mat/IntegralVector.h"
#include "nc/util/MissingValue.h"

// For each identifier of rLookFor, its 1-based position in rReference, or -1
// when rReference does not hold it. An identifier held more than once in
// rReference maps to its lowest position. Neither input needs to be sorted.
NCIntegralVector<int, NCMissing::kMisInt> GetIndexLookupVector(const NCIntegralVector<unsigned int, 0u>& rLookFor,
                                                               const NCIntegralVector<unsigned int, 0u>& rReference);
