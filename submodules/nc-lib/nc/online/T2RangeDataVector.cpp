// The data vector kind "T2Range".
#include "nc/online/DataVectorKinds.h"

KR_DEFINE_DATA_VECTOR_KIND(T2RangeDataVector, "T2Range", "Predicted Hotelling's T2 Range.", ComponentRange)
