// The limit descriptor kinds "TCrit", "ToCrit".
#include "nc/online/LimitDescriptorKinds.h"

KR_DEFINE_LIMIT_DESCRIPTOR_KIND(TCritLimitDescriptor, "TCrit", ComponentLevel)
KR_DEFINE_LIMIT_DESCRIPTOR_KIND(ToCritLimitDescriptor, "ToCrit", OrthogonalComponentLevel)
