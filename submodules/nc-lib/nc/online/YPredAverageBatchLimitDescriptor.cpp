// The limit descriptor kind "YPredAverageBatch".
#include "nc/online/LimitDescriptorKinds.h"

KR_DEFINE_LIMIT_DESCRIPTOR_KIND(YPredAverageBatchLimitDescriptor, "YPredAverageBatch", YTerm)
