// The limit descriptor kind "YPredStdDevBatch".
#include "nc/online/LimitDescriptorKinds.h"

KR_DEFINE_LIMIT_DESCRIPTOR_KIND(YPredStdDevBatchLimitDescriptor, "YPredStdDevBatch", YTerm)
