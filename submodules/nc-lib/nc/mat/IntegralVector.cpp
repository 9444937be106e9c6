#include "nc/mat/IntegralVector.h"

template class NCIntegralVector<int, -99>;
template class NCIntegralVector<unsigned int, 0u>;
template class NCIntegralVector<bool, false>;
