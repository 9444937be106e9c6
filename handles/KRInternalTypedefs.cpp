#include "handles/KRInternalTypedefs.h"

#include "nc/mat/DataMatrix.h"

void KRSlot::Release(void* pOld, const KRHandleBase* pNew) noexcept
{
    if (pOld == static_cast<const void*>(pNew))
        return;
    KRHandleBase* p = KRHandleBase::Find<KRHandleBase>(pOld);
    if (p && p->IsOwnedByCaller())
        KRHandleBase::DeleteHandle(p);
}

KRFloatMatrix::KRFloatMatrix(int iRows, int iColumns)
    : mpMatrix(new NCDataMatrix<float>(iRows, iColumns)), mbDelete(true)
{}

KRFloatMatrix::~KRFloatMatrix()
{
    if (mbDelete)
        delete mpMatrix;
}
