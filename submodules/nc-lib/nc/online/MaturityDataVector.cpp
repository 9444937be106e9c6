// The data vector kind "Maturity".
#include "nc/online/DataVectorKinds.h"

KR_DEFINE_DATA_VECTOR_KIND(MaturityDataVector, "Maturity", "Maturity.", Plain)
