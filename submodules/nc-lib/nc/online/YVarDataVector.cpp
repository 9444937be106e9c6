// The data vector kind "YVar".
#include "nc/online/DataVectorKinds.h"

KR_DEFINE_DATA_VECTOR_KIND(YVarDataVector, "YVar", "Observed Y-variable.", YTerm)
