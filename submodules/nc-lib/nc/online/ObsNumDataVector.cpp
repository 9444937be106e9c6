// The data vector kind "ObsNum".
#include "nc/online/DataVectorKinds.h"

KR_DEFINE_DATA_VECTOR_KIND(ObsNumDataVector, "ObsNum", "Observation number.", Plain)
