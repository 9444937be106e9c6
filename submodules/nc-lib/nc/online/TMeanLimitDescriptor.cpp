// The limit descriptor kinds "TMean", "ToMean".
#include "nc/online/LimitDescriptorKinds.h"

KR_DEFINE_LIMIT_DESCRIPTOR_KIND(TMeanLimitDescriptor, "TMean", Component)
KR_DEFINE_LIMIT_DESCRIPTOR_KIND(ToMeanLimitDescriptor, "ToMean", OrthogonalComponent)
