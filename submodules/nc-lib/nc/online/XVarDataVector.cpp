// The data vector kind "XVar".
#include "nc/online/DataVectorKinds.h"

KR_DEFINE_DATA_VECTOR_KIND(XVarDataVector, "XVar", "Observed variable.", Term)
