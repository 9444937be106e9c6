// The data vector kinds "YPred", "YPredConfIntPlus", "YPredConfIntMinus".
#include "nc/online/DataVectorKinds.h"

// One prediction kind and its two interval bounds, all defined with the same YTerm argument; they
// differ in class, kind name and description text.
KR_DEFINE_DATA_VECTOR_KIND(YPredDataVector, "YPred", "Predicted Y-variable.", YTerm)
KR_DEFINE_DATA_VECTOR_KIND(YPredConfIntPlusDataVector, "YPredConfIntPlus",
                           "Upper confidence interval for predicted Y-variable.", YTerm)
KR_DEFINE_DATA_VECTOR_KIND(YPredConfIntMinusDataVector, "YPredConfIntMinus",
                           "Lower confidence interval for predicted Y-variable.", YTerm)
