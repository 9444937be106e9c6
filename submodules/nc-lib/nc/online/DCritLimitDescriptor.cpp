// The limit descriptor kind "DCrit".
#include "nc/online/LimitDescriptorKinds.h"

KR_DEFINE_LIMIT_DESCRIPTOR_KIND(DCritLimitDescriptor, "DCrit", Level)
