// The data vector kind "PModX".
#include "nc/online/DataVectorKinds.h"

KR_DEFINE_DATA_VECTOR_KIND(PModXDataVector, "PModX", "Predicted model membership probability.", Plain)
