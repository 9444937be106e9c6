// The limit descriptor kinds "TStdDev", "ToStdDev".
#include "nc/online/LimitDescriptorKinds.h"

KR_DEFINE_LIMIT_DESCRIPTOR_KIND(TStdDevLimitDescriptor, "TStdDev", Component)
KR_DEFINE_LIMIT_DESCRIPTOR_KIND(ToStdDevLimitDescriptor, "ToStdDev", OrthogonalComponent)
