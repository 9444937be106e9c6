// The data vector kind "PModX+".
#include "nc/online/DataVectorKinds.h"

KR_DEFINE_DATA_VECTOR_KIND(PModXPlusDataVector, "PModX+", "Predicted model membership probability, adjusted.", Plain)
