// The limit descriptor kind "T2RangeAverageBatch".
#include "nc/online/LimitDescriptorKinds.h"

KR_DEFINE_LIMIT_DESCRIPTOR_KIND(T2RangeAverageBatchLimitDescriptor, "T2RangeAverageBatch", Range)
