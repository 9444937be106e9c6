// The limit descriptor kind "VarMean".
#include "nc/online/LimitDescriptorKinds.h"

KR_DEFINE_LIMIT_DESCRIPTOR_KIND(VarMeanLimitDescriptor, "VarMean", Term)
