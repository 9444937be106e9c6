// The limit descriptor kind "T2RangeStdDevBatch".
#include "nc/online/LimitDescriptorKinds.h"

KR_DEFINE_LIMIT_DESCRIPTOR_KIND(T2RangeStdDevBatchLimitDescriptor, "T2RangeStdDevBatch", Range)
