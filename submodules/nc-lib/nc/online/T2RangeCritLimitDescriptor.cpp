// The limit descriptor kind "T2RangeCrit".
#include "nc/online/LimitDescriptorKinds.h"

KR_DEFINE_LIMIT_DESCRIPTOR_KIND(T2RangeCritLimitDescriptor, "T2RangeCrit", RangeLevel)
