// The limit descriptor kind "DModXStdDevBatch".
#include "nc/online/LimitDescriptorKinds.h"

KR_DEFINE_LIMIT_DESCRIPTOR_KIND(DModXStdDevBatchLimitDescriptor, "DModXStdDevBatch", None)
