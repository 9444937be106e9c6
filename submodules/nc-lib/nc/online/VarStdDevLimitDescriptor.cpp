// The limit descriptor kind "VarStdDev".
#include "nc/online/LimitDescriptorKinds.h"

KR_DEFINE_LIMIT_DESCRIPTOR_KIND(VarStdDevLimitDescriptor, "VarStdDev", Term)
