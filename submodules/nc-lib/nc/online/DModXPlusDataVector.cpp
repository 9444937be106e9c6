// The data vector kind "DModX+".
#include "nc/online/DataVectorKinds.h"

KR_DEFINE_DATA_VECTOR_KIND(DModXPlusDataVector, "DModX+", "Predicted distance to model, adjusted.", Plain)
