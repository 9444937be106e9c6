/*
 * Implements the float, integer, boolean and component vectors that a host creates, fills, reads
 * and releases through handles. The exported functions are thin: each runs its work inside
 * KRFrame::Call, and the work common to several types sits in templates that take the vector class
 * as their first argument. Float, integer and boolean vectors keep their elements in mValues,
 * which the copy, size and whole-array templates rely on. A component vector keeps triples in
 * mComponents instead, so it shares only the Init template and has its own element and size code.
 */
#include "KRVectors.h"

#include <algorithm>
#include <cstdint>
#include <memory>

#include "handles/InternalHelpFunctions.h"
#include "handles/KRCallerSizes.h"
#include "handles/KRFrame.h"
#include "handles/KRInternalTypedefs.h"

namespace
{
using KRFrame::Check;
using KRFrame::Require;

// Element iIndex (1-based) of a vector of iSize, else iCode.
std::size_t Position(int iIndex, std::size_t iSize, int iCode)
{
    // The lower bound matters: 0 would pass the second test and then wrap round to a huge offset
    // in the subtraction. For a vector of 3, index 1 gives offset 0, 3 gives 2, and 0 and 4 are
    // refused; an empty vector refuses every index. The caller chooses the code because the types
    // differ: KR_E_INVALID_ARRAY_INDEX for floats and integers, KR_E_INVALID_PARAMETER for
    // booleans, KR_E_INVALID_INDEX for components.
    Require(iIndex >= 1 && static_cast<std::size_t>(iIndex) <= iSize, iCode);
    return static_cast<std::size_t>(iIndex) - 1;
}

// What each vector type is called in a refusal, and the bytes of n of its
// elements (booleans are packed, one bit each).
template <class V>
struct Kind;
// The primary template is only declared, so using InitVector or CopyVector with a new vector type
// fails to compile until that type has a specialization here.
template <>
struct Kind<KRFloatVector>
{
    static constexpr const char* szName = "A float vector";
    // The count is 64-bit since a byte total can exceed an int: 2147483647 floats of 4 bytes take
    // 8589934588 bytes.
    static std::uint64_t Bytes(std::int64_t n) { return KRCallerSizes::Bytes(n, 1, sizeof(float)); }
};
template <>
struct Kind<KRIntVector>
{
    static constexpr const char* szName = "An integer vector";
    static std::uint64_t Bytes(std::int64_t n) { return KRCallerSizes::Bytes(n, 1, sizeof(int)); }
};
template <>
struct Kind<KRBoolVector>
{
    static constexpr const char* szName = "A boolean vector";
    // Rounds up to whole bytes: 8 booleans take 1 byte, 9 take (9 + 7) / 8 = 2, and none take 0.
    static std::uint64_t Bytes(std::int64_t n) { return KRCallerSizes::Bytes((n + 7) / 8, 1, 1); }
};
template <>
struct Kind<KRComponentVector>
{
    static constexpr const char* szName = "A component vector";
    // An element is three ints (predictive, X-orthogonal, Y-orthogonal), so 10 elements take 120
    // bytes where an int has 4.
    static std::uint64_t Bytes(std::int64_t n) { return KRCallerSizes::Bytes(n, 1, 3 * sizeof(int)); }
};

// The Init of every vector type: the new object first, then the slot rule.
// Any size of 0 or more is made; one that memory cannot hold fails as the
// allocation does (KRCallerSizes.h).
template <class V, class Handle>
void InitVector(Handle* pSlot, int iSize)
{
    // A null slot pointer gives the handle error here, whereas CopyVector answers it with
    // KR_E_INVALID_PARAMETER.
    KRFrame::RequireSlot(pSlot, KR_E_INVALID_HANDLE, "pSlot");
    // Has to come before the next line, so that neither the byte count nor the constructor sees a
    // negative size.
    Require(iSize >= 0, KR_E_INVALID_PARAMETER);
    // If this fails, Store is not reached and the caller keeps the vector the slot already held.
    V* pNew = KRCallerSizes::Allocate(Kind<V>::szName, iSize, -1, Kind<V>::Bytes(iSize), [&] { return new V(iSize); });
    KRSlot::Store(pNew, pSlot);
}

// Makes an independent vector with the same elements; later changes to either one do not show in
// the other. It works for classes that have mValues, so not for component vectors.
template <class V, class Handle>
void CopyVector(Handle hSource, Handle* pSlot)
{
    const V* pSource = Check<V>(hSource, KR_E_INVALID_HANDLE, "hSource");
    Require(pSlot != nullptr, KR_E_INVALID_PARAMETER);
    const auto n = static_cast<std::int64_t>(pSource->mValues.size());
    // The elements are assigned inside the callback, because that is where the memory is really
    // needed: the object itself starts with size 0. A shortage during the assignment is thus met
    // within Allocate too, and the unique_ptr frees the half-made copy.
    auto pCopy = KRCallerSizes::Allocate(Kind<V>::szName, n, -1, Kind<V>::Bytes(n), [&] {
        auto p = std::make_unique<V>(0);
        p->mValues = pSource->mValues;
        return p;
    });
    // The copy is complete before the slot is touched, so source and slot may be the same
    // variable: the old vector has been read in full by the time Store replaces it.
    KRSlot::Store(pCopy.release(), pSlot);
}

template <class V, class Handle>
void GetSize(Handle hVector, int* piSize)
{
    // Only a null handle is reported ahead of a null piSize. A stale handle is found by the Check
    // further down, so together with a null piSize it gives KR_E_INVALID_PARAMETER.
    if (!hVector)
        KRFrame::ThrowHandleError(nullptr, KR_E_INVALID_HANDLE, "hVector");
    Require(piSize != nullptr, KR_E_INVALID_PARAMETER);
    *piSize = static_cast<int>(Check<V>(hVector, KR_E_INVALID_HANDLE, "hVector")->mValues.size());
}

// Overwrites all elements and never changes the length. The caller's array carries no length of
// its own, so it must hold at least as many values as the vector has elements.
template <class V, class Handle, class T>
void SetAll(Handle hVector, const T* pValues)
{
    V* p = Check<V>(hVector, KR_E_INVALID_HANDLE, "hVector");
    // A null array is refused even when the vector is empty and nothing would be read.
    Require(pValues != nullptr, KR_E_INVALID_PARAMETER);
    std::copy(pValues, pValues + p->mValues.size(), p->mValues.begin());
}

// The caller must provide room for the whole vector; the size function of the same type tells how
// many elements will be written.
template <class V, class Handle, class T>
void GetAll(Handle hVector, T* pValues)
{
    const V* p = Check<V>(hVector, KR_E_INVALID_HANDLE, "hVector");
    Require(pValues != nullptr, KR_E_INVALID_PARAMETER);
    std::copy(p->mValues.begin(), p->mValues.end(), pValues);
}
} // namespace

// ---- float vector ----

extern "C" KR_ErrorCode KR_InitFloatVector(KR_FloatVector* pSlot, int iSize)
{
    return KRFrame::Call(KR_FN(KR_InitFloatVector), [&] { InitVector<KRFloatVector>(pSlot, iSize); });
}

extern "C" KR_ErrorCode KR_CopyFloatVector(KR_FloatVector hSource, KR_FloatVector* pSlot)
{
    return KRFrame::Call(KR_FN(KR_CopyFloatVector), [&] { CopyVector<KRFloatVector>(hSource, pSlot); });
}

extern "C" KR_ErrorCode KR_ClearFloatVector(KR_FloatVector* pSlot)
{
    // A null slot pointer is accepted and counts as success. The guard asks only whether the
    // handle is live, not of which kind; the kind is a matter for KRSlot::Clear, which is given
    // the type.
    return KRFrame::Call(KR_FN(KR_ClearFloatVector), [&] {
        // Unlike the other Clear functions, a slot that holds no live handle
        // is left as it was.
        if (pSlot && KRHandleBase::IsHandleValid(*pSlot))
            KRSlot::Clear<KRFloatVector>(pSlot);
    });
}

extern "C" KR_ErrorCode KR_SetDataInFloatVector(KR_FloatVector hVector, int iIndex, float fValue)
{
    return KRFrame::Call(KR_FN(KR_SetDataInFloatVector), [&] {
        KRFloatVector* p = Check<KRFloatVector>(hVector, KR_E_INVALID_HANDLE, "hVector");
        // Position throws before the assignment takes place, so a refused index changes nothing in
        // the vector.
        p->mValues[Position(iIndex, p->mValues.size(), KR_E_INVALID_ARRAY_INDEX)] = fValue;
    });
}

extern "C" KR_ErrorCode KR_GetDataFromFloatVector(KR_FloatVector hVector, int iIndex, float* pfValue)
{
    return KRFrame::Call(KR_FN(KR_GetDataFromFloatVector), [&] {
        const KRFloatVector* p = Check<KRFloatVector>(hVector, KR_E_INVALID_HANDLE, "hVector");
        // The index is tested before the pointer: a bad index together with a null pfValue gives
        // the index error.
        const std::size_t k = Position(iIndex, p->mValues.size(), KR_E_INVALID_ARRAY_INDEX);
        Require(pfValue != nullptr, KR_E_INVALID_PARAMETER);
        *pfValue = p->mValues[k];
    });
}

extern "C" KR_ErrorCode KR_SetFloatVector(KR_FloatVector hVector, const float* pfValues)
{
    // The length is taken from the vector, so KR_InitFloatVector must have set the right size
    // beforehand.
    return KRFrame::Call(KR_FN(KR_SetFloatVector), [&] { SetAll<KRFloatVector>(hVector, pfValues); });
}

extern "C" KR_ErrorCode KR_GetFloatVector(KR_FloatVector hVector, float* pfValues)
{
    return KRFrame::Call(KR_FN(KR_GetFloatVector), [&] { GetAll<KRFloatVector>(hVector, pfValues); });
}

extern "C" KR_ErrorCode KR_GetFloatVectorSize(KR_FloatVector hVector, int* piSize)
{
    return KRFrame::Call(KR_FN(KR_GetFloatVectorSize), [&] { GetSize<KRFloatVector>(hVector, piSize); });
}

// ---- integer vector ----

extern "C" KR_ErrorCode KR_InitIntVector(KR_IntVector* pSlot, int iSize)
{
    return KRFrame::Call(KR_FN(KR_InitIntVector), [&] { InitVector<KRIntVector>(pSlot, iSize); });
}

extern "C" KR_ErrorCode KR_CopyIntVector(KR_IntVector hSource, KR_IntVector* pSlot)
{
    return KRFrame::Call(KR_FN(KR_CopyIntVector), [&] { CopyVector<KRIntVector>(hSource, pSlot); });
}

extern "C" KR_ErrorCode KR_ClearIntVector(KR_IntVector* pSlot)
{
    return KRFrame::Call(KR_FN(KR_ClearIntVector), [&] { KRSlot::Clear<KRIntVector>(pSlot); });
}

extern "C" KR_ErrorCode KR_SetDataInIntVector(KR_IntVector hVector, int iIndex, int iValue)
{
    return KRFrame::Call(KR_FN(KR_SetDataInIntVector), [&] {
        KRIntVector* p = Check<KRIntVector>(hVector, KR_E_INVALID_HANDLE, "hVector");
        p->mValues[Position(iIndex, p->mValues.size(), KR_E_INVALID_ARRAY_INDEX)] = iValue;
    });
}

extern "C" KR_ErrorCode KR_GetDataFromIntVector(KR_IntVector hVector, int iIndex, int* piValue)
{
    return KRFrame::Call(KR_FN(KR_GetDataFromIntVector), [&] {
        const KRIntVector* p = Check<KRIntVector>(hVector, KR_E_INVALID_HANDLE, "hVector");
        // Same order as for floats: handle, index, then pointer, and the caller's int is written
        // only when all three pass.
        const std::size_t k = Position(iIndex, p->mValues.size(), KR_E_INVALID_ARRAY_INDEX);
        Require(piValue != nullptr, KR_E_INVALID_PARAMETER);
        *piValue = p->mValues[k];
    });
}

extern "C" KR_ErrorCode KR_SetIntVector(KR_IntVector hVector, const int* piValues)
{
    return KRFrame::Call(KR_FN(KR_SetIntVector), [&] { SetAll<KRIntVector>(hVector, piValues); });
}

extern "C" KR_ErrorCode KR_GetIntVector(KR_IntVector hVector, int* piValues)
{
    return KRFrame::Call(KR_FN(KR_GetIntVector), [&] { GetAll<KRIntVector>(hVector, piValues); });
}

extern "C" KR_ErrorCode KR_GetIntVectorSize(KR_IntVector hVector, int* piSize)
{
    return KRFrame::Call(KR_FN(KR_GetIntVectorSize), [&] { GetSize<KRIntVector>(hVector, piSize); });
}

// ---- boolean vector ----

extern "C" KR_ErrorCode KR_InitBoolVector(KR_BoolVector* pSlot, int iSize)
{
    return KRFrame::Call(KR_FN(KR_InitBoolVector), [&] { InitVector<KRBoolVector>(pSlot, iSize); });
}

extern "C" KR_ErrorCode KR_CopyBoolVector(KR_BoolVector hSource, KR_BoolVector* pSlot)
{
    return KRFrame::Call(KR_FN(KR_CopyBoolVector), [&] { CopyVector<KRBoolVector>(hSource, pSlot); });
}

extern "C" KR_ErrorCode KR_ClearBoolVector(KR_BoolVector* pSlot)
{
    return KRFrame::Call(KR_FN(KR_ClearBoolVector), [&] { KRSlot::Clear<KRBoolVector>(pSlot); });
}

extern "C" KR_ErrorCode KR_SetDataInBoolVector(KR_BoolVector hVector, int iIndex, KR_BoolEnum eValue)
{
    return KRFrame::Call(KR_FN(KR_SetDataInBoolVector), [&] {
        KRBoolVector* p = Check<KRBoolVector>(hVector, KR_E_INVALID_HANDLE, "hVector");
        // An element is a single bit, so the number passed in is not kept, only its truth: a value
        // of 2 reads back as KR_TRUE, which is 1.
        p->mValues[Position(iIndex, p->mValues.size(), KR_E_INVALID_PARAMETER)] = GetBoolValue(eValue);
    });
}

extern "C" KR_ErrorCode KR_GetDataFromBoolVector(KR_BoolVector hVector, int iIndex, KR_BoolEnum* peValue)
{
    return KRFrame::Call(KR_FN(KR_GetDataFromBoolVector), [&] {
        const KRBoolVector* p = Check<KRBoolVector>(hVector, KR_E_INVALID_HANDLE, "hVector");
        // A bad index and a null pointer share one code for booleans, so the caller cannot tell
        // them apart by the code alone.
        const std::size_t k = Position(iIndex, p->mValues.size(), KR_E_INVALID_PARAMETER);
        Require(peValue != nullptr, KR_E_INVALID_PARAMETER);
        *peValue = p->mValues[k] ? KR_TRUE : KR_FALSE;
    });
}

extern "C" KR_ErrorCode KR_GetBoolVectorSize(KR_BoolVector hVector, int* piSize)
{
    return KRFrame::Call(KR_FN(KR_GetBoolVectorSize), [&] { GetSize<KRBoolVector>(hVector, piSize); });
}

// ---- component vector ----

extern "C" KR_ErrorCode KR_InitComponentVector(KR_ComponentVector* pSlot, int iSize)
{
    return KRFrame::Call(KR_FN(KR_InitComponentVector), [&] { InitVector<KRComponentVector>(pSlot, iSize); });
}

extern "C" KR_ErrorCode KR_ClearComponentVector(KR_ComponentVector* pSlot)
{
    return KRFrame::Call(KR_FN(KR_ClearComponentVector), [&] { KRSlot::Clear<KRComponentVector>(pSlot); });
}

extern "C" KR_ErrorCode KR_SetDataInComponentVector(KR_ComponentVector hVector, int iIndex, int iPredictive,
                                                    int iXOrthogonal, int iYOrthogonal)
{
    return KRFrame::Call(KR_FN(KR_SetDataInComponentVector), [&] {
        KRComponentVector* p = Check<KRComponentVector>(hVector, KR_E_INVALID_HANDLE, "hVector");
        // The triple is replaced as a whole; one number cannot be set alone. Its order is what
        // KR_GetDataFromComponentVector relies on: after setting 2, 1, 0 it reads 2 predictive, 1
        // X-orthogonal and 0 Y-orthogonal from places 0, 1 and 2.
        p->mComponents[Position(iIndex, p->mComponents.size(), KR_E_INVALID_INDEX)] = {iPredictive, iXOrthogonal,
                                                                                       iYOrthogonal};
    });
}

extern "C" KR_ErrorCode KR_GetDataFromComponentVector(KR_ComponentVector hVector, int iIndex, int* piPredictive,
                                                      int* piXOrthogonal, int* piYOrthogonal)
{
    return KRFrame::Call(KR_FN(KR_GetDataFromComponentVector), [&] {
        const KRComponentVector* p = Check<KRComponentVector>(hVector, KR_E_INVALID_HANDLE, "hVector");
        const std::size_t k = Position(iIndex, p->mComponents.size(), KR_E_INVALID_INDEX);
        // All three pointers are required, even if the caller wants one number, and they are
        // tested together so that no partial answer is written.
        Require(piPredictive && piXOrthogonal && piYOrthogonal, KR_E_INVALID_PARAMETER);
        *piPredictive = p->mComponents[k][0];
        *piXOrthogonal = p->mComponents[k][1];
        *piYOrthogonal = p->mComponents[k][2];
    });
}

extern "C" KR_ErrorCode KR_GetComponentVectorSize(KR_ComponentVector hVector, int* piSize)
{
    // GetSize cannot serve here because it reads mValues. The handle is checked in full before
    // piSize, so a stale handle with a null piSize gives the handle error, the reverse of what
    // GetSize does.
    return KRFrame::Call(KR_FN(KR_GetComponentVectorSize), [&] {
        const KRComponentVector* p = Check<KRComponentVector>(hVector, KR_E_INVALID_HANDLE, "hVector");
        Require(piSize != nullptr, KR_E_INVALID_PARAMETER);
        *piSize = static_cast<int>(p->mComponents.size());
    });
}
