// The limit descriptor kind "DModXAverageBatch".
#include "nc/online/LimitDescriptorKinds.h"

KR_DEFINE_LIMIT_DESCRIPTOR_KIND(DModXAverageBatchLimitDescriptor, "DModXAverageBatch", None)
