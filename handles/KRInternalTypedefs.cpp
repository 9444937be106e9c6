/*
 * Builds and frees the matrix behind a float matrix handle; a view's stays.
 */
#include "handles/KRInternalTypedefs.h"

#include "nc/mat/DataMatrix.h"

KRFloatMatrix::KRFloatMatrix(int iRows, int iColumns)
    : mpMatrix(new NCDataMatrix<float>(iRows, iColumns)), mbDelete(true)
{}

KRFloatMatrix::~KRFloatMatrix()
{
    if (mbDelete)
        delete mpMatrix;
}
