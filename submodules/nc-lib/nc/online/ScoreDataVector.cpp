// The data vector kinds "t", "to".
#include "nc/online/DataVectorKinds.h"

KR_DEFINE_DATA_VECTOR_KIND(ScoreDataVector, "t", "Predicted scores.", Component)
KR_DEFINE_DATA_VECTOR_KIND(OrthogonalScoreDataVector, "to", "Predicted orthogonal scores.", OrthogonalComponent)
