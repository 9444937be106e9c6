#include "nc/mat/SparseVector.h"

#include "nc/mat/SparseMatrix.h"

template class NCSparseVector<float>;
template class NCSparseVector<double>;
