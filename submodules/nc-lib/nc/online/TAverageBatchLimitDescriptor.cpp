// The limit descriptor kinds "TAverageBatch", "ToAverageBatch".
#include "nc/online/LimitDescriptorKinds.h"

KR_DEFINE_LIMIT_DESCRIPTOR_KIND(TAverageBatchLimitDescriptor, "TAverageBatch", Component)
KR_DEFINE_LIMIT_DESCRIPTOR_KIND(ToAverageBatchLimitDescriptor, "ToAverageBatch", OrthogonalComponent)
