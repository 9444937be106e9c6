// The limit descriptor kinds "TStdDevBatch", "ToStdDevBatch".
#include "nc/online/LimitDescriptorKinds.h"

KR_DEFINE_LIMIT_DESCRIPTOR_KIND(TStdDevBatchLimitDescriptor, "TStdDevBatch", Component)
KR_DEFINE_LIMIT_DESCRIPTOR_KIND(ToStdDevBatchLimitDescriptor, "ToStdDevBatch", OrthogonalComponent)
