// The slot rule: how a function that hands out a handle treats the caller's
// variable (the slot) it stores the handle in.
//
// 1. The new object is complete before the rule runs.
// 2. A slot may only release a live handle of its own kind. A live handle of
//    the kind, other than the new object, is deleted when the caller owns it;
//    a view (owned by a result table) is left to its owner.
// 3. A live handle of another kind is never touched: the call fails with the
//    handle code of the slot's kind and the slot keeps what it held. The new
//    object is deleted unless another object owns it (a view).
// 4. Null and values that name no live handle (stale, cleared, foreign) are
//    overwritten. A failed call therefore never loses a handle.
#pragma once

#include <type_traits>

#include "CInterface/KRErrorCodes.h"
#include "CInterface/KRTypes.h"
#include "handles/KRErrorException.h"
#include "handles/KRHandleBase.h"

namespace KRSlot
{
// The handle error of a slot of the opaque type Handle: the code of the
// kind's handle check, 15 for the exchange types and everything without a
// code of its own.
template <class Handle>
constexpr int HandleCode() noexcept
{
    if constexpr (std::is_same_v<Handle, KR_Project>)
        return KR_E_INVALID_PROJECT_HANDLE;
    else if constexpr (std::is_same_v<Handle, KR_Model>)
        return KR_E_INVALID_MODEL_HANDLE;
    else if constexpr (std::is_same_v<Handle, KR_Dataset>)
        return KR_E_INVALID_DATASET_HANDLE;
    else if constexpr (std::is_same_v<Handle, KR_FileReader>)
        return KR_E_INVALID_FILEREADER_HANDLE;
    else
        return KR_E_INVALID_HANDLE;
}

// Rule 3 alone, for a slot whose old handle needs more than a delete: throws
// KRErrorException(iCode) when hOld is a live handle of another kind than T.
template <class T>
void RequireOwnKind(const void* hOld, int iCode)
{
    KRHandleBase* pAny = KRHandleBase::Find<KRHandleBase>(hOld);
    if (pAny && !dynamic_cast<T*>(pAny))
        throw KRErrorException(iCode);
}

// Rules 2 to 4 for the value hOld found in a slot of kind T, before pNew
// (null when nothing new is stored) goes in. Throws KRErrorException(iCode)
// for a live handle of another kind.
template <class T>
void Release(const void* hOld, KRHandleBase* pNew, int iCode)
{
    KRHandleBase* pAny = KRHandleBase::Find<KRHandleBase>(hOld);
    if (!pAny || pAny == pNew)
        return;
    T* pOld = dynamic_cast<T*>(pAny);
    if (!pOld) {
        if (pNew && pNew->IsOwnedByCaller())
            KRHandleBase::DeleteHandle(pNew);
        throw KRErrorException(iCode);
    }
    if (pOld->IsOwnedByCaller())
        KRHandleBase::DeleteHandle(pOld);
}

// The whole rule: releases what the slot held and stores pNew's handle.
template <class T, class Handle>
Handle Store(T* pNew, Handle* pSlot, int iCode = HandleCode<Handle>())
{
    Release<T>(static_cast<const void*>(*pSlot), pNew, iCode);
    *pSlot = ToOpaque<Handle>(pNew);
    return *pSlot;
}

// The Clear of an exchange type: deletes a live, caller-owned T in the slot
// (a view is left to its owner) and nulls the slot; a live handle of another
// kind is refused as in Store. A null slot pointer does nothing.
template <class T, class Handle>
void Clear(Handle* pSlot, int iCode = HandleCode<Handle>())
{
    if (!pSlot)
        return;
    Release<T>(static_cast<const void*>(*pSlot), nullptr, iCode);
    *pSlot = nullptr;
}
} // namespace KRSlot
