/*
 * Emits the three vector instantiations that the header declares extern.
 */
#include "nc/mat/IntegralVector.h"
#include "nc/util/MissingValue.h"

using NCMissing::kMisInt;

template class NCIntegralVector<int, kMisInt>;
template class NCIntegralVector<unsigned int, 0u>;
template class NCIntegralVector<bool, false>;
