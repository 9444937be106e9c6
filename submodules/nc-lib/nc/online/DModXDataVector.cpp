// The data vector kind "DModX".
#include "nc/online/DataVectorKinds.h"

KR_DEFINE_DATA_VECTOR_KIND(DModXDataVector, "DModX", "Predicted distance to model.", Plain)
