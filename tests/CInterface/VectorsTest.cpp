// Float, integer, boolean and component vectors: slot rule, codes and the
// handle registry's answers for null, stale, released and foreign handles.
#include <gtest/gtest.h>

#include "CInterface/KRFloatMatrix.h"
#include "CInterface/KRVectors.h"
#include "CapiTestUtil.h"
#include "handles/KRHandleBase.h"

namespace
{
// A handle that was live once and has been released: its address is no
// longer in the registry.
template <class Handle, class Init, class Clear>
Handle Released(Init init, Clear clear)
{
    // The handle value is copied before the clear, because the clear gets the address of h and can
    // overwrite it. What the caller receives is the old pointer value, which must be compared or
    // passed on but never dereferenced. Neither return code is looked at here; BadHandlesTable
    // compares the live count afterwards instead.
    Handle h = nullptr;
    init(&h, 2);
    Handle stale = h;
    clear(&h);
    return stale;
}
} // namespace

// The variables that receive the results start at 1 or KR_TRUE, so a getter that answered KR_OK
// without writing would fail the zero checks. Creation uses ASSERT because the loop needs four
// live vectors.
TEST(Vectors, NewVectorsHoldZerosAndKeepTheirSize)
{
    KR_FloatVector fv = nullptr;
    KR_IntVector iv = nullptr;
    KR_BoolVector bv = nullptr;
    KR_ComponentVector cv = nullptr;
    ASSERT_EQ(KR_InitFloatVector(&fv, 3), KR_OK);
    ASSERT_EQ(KR_InitIntVector(&iv, 3), KR_OK);
    ASSERT_EQ(KR_InitBoolVector(&bv, 3), KR_OK);
    ASSERT_EQ(KR_InitComponentVector(&cv, 3), KR_OK);
    // Vector positions count from 1 through the C interface, so a vector of size 3 has the
    // positions 1, 2 and 3.
    for (int i = 1; i <= 3; ++i) {
        float f = 1;
        int n = 1, p = 1, x = 1, y = 1;
        KR_BoolEnum e = KR_TRUE;
        EXPECT_EQ(KR_GetDataFromFloatVector(fv, i, &f), KR_OK);
        EXPECT_EQ(KR_GetDataFromIntVector(iv, i, &n), KR_OK);
        EXPECT_EQ(KR_GetDataFromBoolVector(bv, i, &e), KR_OK);
        EXPECT_EQ(KR_GetDataFromComponentVector(cv, i, &p, &x, &y), KR_OK);
        EXPECT_EQ(f, 0.0f);
        EXPECT_EQ(n, 0);
        EXPECT_EQ(e, KR_FALSE);
        EXPECT_EQ(p + x + y, 0);
    }
    KR_ClearFloatVector(&fv);
    KR_ClearIntVector(&iv);
    KR_ClearBoolVector(&bv);
    KR_ClearComponentVector(&cv);
}

// The same out-of-range index is answered with a different code by type: float and int vectors
// share one, bool and component vectors have their own. C callers may test for these codes, so
// merging them would change the interface.
TEST(Vectors, IndexCodesPerType)
{
    KR_FloatVector fv = nullptr;
    KR_IntVector iv = nullptr;
    KR_BoolVector bv = nullptr;
    KR_ComponentVector cv = nullptr;
    KR_InitFloatVector(&fv, 2);
    KR_InitIntVector(&iv, 2);
    KR_InitBoolVector(&bv, 2);
    KR_InitComponentVector(&cv, 2);
    // For vectors of size 2 these are the position just below the first, the one just past the
    // last, and a negative one. Index 0 is in the list because a caller who counts from 0 would
    // pass it.
    for (int i : {0, 3, -1}) {
        EXPECT_EQ(KR_SetDataInFloatVector(fv, i, 1), KR_E_INVALID_ARRAY_INDEX);
        EXPECT_EQ(KR_SetDataInIntVector(iv, i, 1), KR_E_INVALID_ARRAY_INDEX);
        EXPECT_EQ(KR_SetDataInBoolVector(bv, i, KR_TRUE), KR_E_INVALID_PARAMETER);
        EXPECT_EQ(KR_SetDataInComponentVector(cv, i, 1, 1, 1), KR_E_INVALID_INDEX);
    }
    for (int i : {1, 2}) {
        EXPECT_EQ(KR_SetDataInFloatVector(fv, i, 1), KR_OK);
        EXPECT_EQ(KR_SetDataInComponentVector(cv, i, 1, 2, 3), KR_OK);
    }
    KR_BoolEnum e = KR_FALSE;
    // A bool vector takes a number that is neither KR_FALSE nor KR_TRUE: 5 is accepted and reads
    // back as KR_TRUE. Since e starts as KR_FALSE, the read has to write it for the check to pass.
    EXPECT_EQ(KR_SetDataInBoolVector(bv, 1, static_cast<KR_BoolEnum>(5)), KR_OK);
    EXPECT_EQ(KR_GetDataFromBoolVector(bv, 1, &e), KR_OK);
    EXPECT_EQ(e, KR_TRUE);
    KR_ClearFloatVector(&fv);
    KR_ClearIntVector(&iv);
    KR_ClearBoolVector(&bv);
    KR_ClearComponentVector(&cv);
}

// Every function with every kind of bad handle: null, released (stale), and a
// live handle of another kind. The call fails with 15 and nothing is read.
TEST(Vectors, BadHandlesTable)
{
    KR_FloatMatrix foreign = nullptr;
    KR_InitFloatMatrix(&foreign, 1, 1);
    // Counted after the matrix is made, so the matrix is part of the number. The later comparisons
    // with nLive then speak about the vectors alone.
    const std::size_t nLive = KRHandleBase::CountLive();
    const auto staleF = Released<KR_FloatVector>(KR_InitFloatVector, KR_ClearFloatVector);
    const auto staleI = Released<KR_IntVector>(KR_InitIntVector, KR_ClearIntVector);
    const auto staleB = Released<KR_BoolVector>(KR_InitBoolVector, KR_ClearBoolVector);
    const auto staleC = Released<KR_ComponentVector>(KR_InitComponentVector, KR_ClearComponentVector);
    // An unchanged count shows that the four vectors made inside Released have left the registry.
    // Without this the stale handles below could still be live and the refusals would prove
    // nothing.
    ASSERT_EQ(KRHandleBase::CountLive(), nLive);
    // The arrays and p, x, y and e are deliberately left without values. The handle is checked
    // before the other arguments are used, so no call in the loop reads or writes them.
    float f = 0, af[2];
    int n = 0, ai[2], p, x, y;
    KR_BoolEnum e;
    // The outer loop supplies null and then the live matrix, cast to the four vector types. The
    // matrix is the case where the address is registered but belongs to another kind of object, so
    // looking up the address alone would not be enough to refuse it.
    for (const void* bad : {static_cast<const void*>(nullptr), static_cast<const void*>(foreign)}) {
        auto fv = static_cast<KR_FloatVector>(const_cast<void*>(bad));
        auto iv = static_cast<KR_IntVector>(const_cast<void*>(bad));
        auto bv = static_cast<KR_BoolVector>(const_cast<void*>(bad));
        auto cv = static_cast<KR_ComponentVector>(const_cast<void*>(bad));
        // Pass 0 uses the handle of the outer loop and pass 1 swaps in the stale ones. The order
        // of the kinds is therefore null, stale, matrix, stale.
        for (int k = 0; k < 2; ++k) {
            if (k == 1) {
                fv = staleF;
                iv = staleI;
                bv = staleB;
                cv = staleC;
            }
            // Empty slots for the copy functions, made anew for each pass. They are compared with
            // null after the calls, since a refused copy must not leave anything in its
            // destination.
            KR_FloatVector fslot = nullptr;
            KR_IntVector islot = nullptr;
            KR_BoolVector bslot = nullptr;
            EXPECT_EQ(KR_CopyFloatVector(fv, &fslot), KR_E_INVALID_HANDLE);
            EXPECT_EQ(KR_SetDataInFloatVector(fv, 1, 1), KR_E_INVALID_HANDLE);
            EXPECT_EQ(KR_GetDataFromFloatVector(fv, 1, &f), KR_E_INVALID_HANDLE);
            EXPECT_EQ(KR_SetFloatVector(fv, af), KR_E_INVALID_HANDLE);
            EXPECT_EQ(KR_GetFloatVector(fv, af), KR_E_INVALID_HANDLE);
            EXPECT_EQ(KR_GetFloatVectorSize(fv, &n), KR_E_INVALID_HANDLE);
            EXPECT_EQ(KR_CopyIntVector(iv, &islot), KR_E_INVALID_HANDLE);
            EXPECT_EQ(KR_SetDataInIntVector(iv, 1, 1), KR_E_INVALID_HANDLE);
            EXPECT_EQ(KR_GetDataFromIntVector(iv, 1, &n), KR_E_INVALID_HANDLE);
            EXPECT_EQ(KR_SetIntVector(iv, ai), KR_E_INVALID_HANDLE);
            EXPECT_EQ(KR_GetIntVector(iv, ai), KR_E_INVALID_HANDLE);
            EXPECT_EQ(KR_GetIntVectorSize(iv, &n), KR_E_INVALID_HANDLE);
            EXPECT_EQ(KR_CopyBoolVector(bv, &bslot), KR_E_INVALID_HANDLE);
            EXPECT_EQ(KR_SetDataInBoolVector(bv, 1, KR_TRUE), KR_E_INVALID_HANDLE);
            EXPECT_EQ(KR_GetDataFromBoolVector(bv, 1, &e), KR_E_INVALID_HANDLE);
            EXPECT_EQ(KR_GetBoolVectorSize(bv, &n), KR_E_INVALID_HANDLE);
            EXPECT_EQ(KR_SetDataInComponentVector(cv, 1, 1, 1, 1), KR_E_INVALID_HANDLE);
            EXPECT_EQ(KR_GetDataFromComponentVector(cv, 1, &p, &x, &y), KR_E_INVALID_HANDLE);
            EXPECT_EQ(KR_GetComponentVectorSize(cv, &n), KR_E_INVALID_HANDLE);
            EXPECT_EQ(fslot, nullptr);
            EXPECT_EQ(islot, nullptr);
            EXPECT_EQ(bslot, nullptr);
        }
    }
    // A second clear of a released handle frees nothing; the float clear
    // leaves such a slot as it was, the others null it.
    KR_FloatVector fs = staleF;
    KR_IntVector is = staleI;
    KR_BoolVector bs = staleB;
    KR_ComponentVector cs = staleC;
    EXPECT_EQ(KR_ClearFloatVector(&fs), KR_OK);
    EXPECT_EQ(fs, staleF);
    EXPECT_EQ(KR_ClearIntVector(&is), KR_OK);
    EXPECT_EQ(KR_ClearBoolVector(&bs), KR_OK);
    EXPECT_EQ(KR_ClearComponentVector(&cs), KR_OK);
    EXPECT_EQ(is, nullptr);
    EXPECT_EQ(bs, nullptr);
    EXPECT_EQ(cs, nullptr);
    // The count still includes the matrix, so equality also shows that clearing stale handles took
    // no other object out of the registry.
    EXPECT_EQ(KRHandleBase::CountLive(), nLive);
    // A null slot address is accepted by the four clear functions and answered with KR_OK, while
    // the init functions refuse one. Cleanup code may thus call clear without testing its pointer
    // first.
    EXPECT_EQ(KR_ClearFloatVector(nullptr), KR_OK);
    EXPECT_EQ(KR_ClearIntVector(nullptr), KR_OK);
    EXPECT_EQ(KR_ClearBoolVector(nullptr), KR_OK);
    EXPECT_EQ(KR_ClearComponentVector(nullptr), KR_OK);
    // The matrix goes last because the loop and both live counts above depend on its being
    // registered.
    KR_ClearFloatMatrix(&foreign);
}

// Null out-pointers, null slots and bad sizes: each gets its own error code
// (an invalid handle for a null slot, an invalid parameter for a bad size or
// a null out-pointer), and the slots keep their handles.
TEST(Vectors, BadArgumentsTable)
{
    KR_FloatVector fv = nullptr;
    KR_IntVector iv = nullptr;
    KR_BoolVector bv = nullptr;
    KR_ComponentVector cv = nullptr;
    KR_InitFloatVector(&fv, 2);
    KR_InitIntVector(&iv, 2);
    KR_InitBoolVector(&bv, 2);
    KR_InitComponentVector(&cv, 2);
    // The handle values before the bad calls. A failed init must neither release the vector in its
    // slot nor replace it: if it did, the later calls would answer with the invalid handle code
    // instead of the parameter code, and the comparisons at the end would fail.
    const auto fv0 = fv;
    const auto iv0 = iv;
    const auto bv0 = bv;
    const auto cv0 = cv;
    int p, x;
    EXPECT_EQ(KR_InitFloatVector(nullptr, 2), KR_E_INVALID_HANDLE);
    EXPECT_EQ(KR_InitIntVector(nullptr, 2), KR_E_INVALID_HANDLE);
    EXPECT_EQ(KR_InitBoolVector(nullptr, 2), KR_E_INVALID_HANDLE);
    EXPECT_EQ(KR_InitComponentVector(nullptr, 2), KR_E_INVALID_HANDLE);
    EXPECT_EQ(KR_InitFloatVector(&fv, -1), KR_E_INVALID_PARAMETER);
    EXPECT_EQ(KR_InitIntVector(&iv, -1), KR_E_INVALID_PARAMETER);
    EXPECT_EQ(KR_InitBoolVector(&bv, -1), KR_E_INVALID_PARAMETER);
    EXPECT_EQ(KR_InitComponentVector(&cv, -1), KR_E_INVALID_PARAMETER);
    // A null destination of a copy is a parameter error, whereas a null slot given to an init is a
    // handle error. The source is a live vector here, so the code can come from the destination
    // alone.
    EXPECT_EQ(KR_CopyFloatVector(fv, nullptr), KR_E_INVALID_PARAMETER);
    EXPECT_EQ(KR_CopyIntVector(iv, nullptr), KR_E_INVALID_PARAMETER);
    EXPECT_EQ(KR_CopyBoolVector(bv, nullptr), KR_E_INVALID_PARAMETER);
    EXPECT_EQ(KR_GetDataFromFloatVector(fv, 1, nullptr), KR_E_INVALID_PARAMETER);
    EXPECT_EQ(KR_GetDataFromIntVector(iv, 1, nullptr), KR_E_INVALID_PARAMETER);
    EXPECT_EQ(KR_GetDataFromBoolVector(bv, 1, nullptr), KR_E_INVALID_PARAMETER);
    // One null among the three out-pointers is enough for a refusal, although p and x are valid.
    EXPECT_EQ(KR_GetDataFromComponentVector(cv, 1, &p, &x, nullptr), KR_E_INVALID_PARAMETER);
    EXPECT_EQ(KR_SetFloatVector(fv, nullptr), KR_E_INVALID_PARAMETER);
    EXPECT_EQ(KR_GetFloatVector(fv, nullptr), KR_E_INVALID_PARAMETER);
    EXPECT_EQ(KR_SetIntVector(iv, nullptr), KR_E_INVALID_PARAMETER);
    EXPECT_EQ(KR_GetIntVector(iv, nullptr), KR_E_INVALID_PARAMETER);
    EXPECT_EQ(KR_GetFloatVectorSize(fv, nullptr), KR_E_INVALID_PARAMETER);
    EXPECT_EQ(KR_GetIntVectorSize(iv, nullptr), KR_E_INVALID_PARAMETER);
    EXPECT_EQ(KR_GetBoolVectorSize(bv, nullptr), KR_E_INVALID_PARAMETER);
    EXPECT_EQ(KR_GetComponentVectorSize(cv, nullptr), KR_E_INVALID_PARAMETER);
    EXPECT_EQ(fv, fv0);
    EXPECT_EQ(iv, iv0);
    EXPECT_EQ(bv, bv0);
    EXPECT_EQ(cv, cv0);
    KR_ClearFloatVector(&fv);
    KR_ClearIntVector(&iv);
    KR_ClearBoolVector(&bv);
    KR_ClearComponentVector(&cv);
}

TEST(Vectors, EmptyVectorCopiesNothingButStillChecksTheArray)
{
    KR_FloatVector fv = nullptr;
    ASSERT_EQ(KR_InitFloatVector(&fv, 0), KR_OK);
    int n = -1;
    EXPECT_EQ(KR_GetFloatVectorSize(fv, &n), KR_OK);
    EXPECT_EQ(n, 0);
    // A single float stands in for the caller's array. Size 0 means no element is written, so the
    // 5 must survive the call; the null array on the later call is refused all the same, so the
    // size does not short-cut that check.
    float f = 5;
    EXPECT_EQ(KR_GetFloatVector(fv, &f), KR_OK);
    EXPECT_EQ(f, 5);
    EXPECT_EQ(KR_GetFloatVector(fv, nullptr), KR_E_INVALID_PARAMETER);
    KR_ClearFloatVector(&fv);
}

TEST(Vectors, SlotRuleReplacesDeletesOnceAndCopiesAreIndependent)
{
    // The baseline for ownership. The test then expects nLive + 1 whenever one vector is held,
    // which catches a replaced vector that was never deleted as well as one deleted twice.
    const std::size_t nLive = KRHandleBase::CountLive();
    KR_IntVector a = nullptr;
    KR_InitIntVector(&a, 2);
    KR_SetDataInIntVector(a, 1, 4);
    KR_IntVector old = a;
    // Init into a slot holding a vector replaces it; the old one is gone.
    ASSERT_EQ(KR_InitIntVector(&a, 3), KR_OK);
    EXPECT_FALSE(KRHandleBase::IsHandleValid(old));
    EXPECT_EQ(KRHandleBase::CountLive(), nLive + 1);
    KR_SetDataInIntVector(a, 1, 7);
    // Copy into its own slot: a fresh copy with the same values.
    old = a;
    // Source and destination are the same slot, so the values have to be copied before the old
    // vector is released. The 7 written above must still be read afterwards, and the live count
    // must stay at one vector more than the baseline.
    ASSERT_EQ(KR_CopyIntVector(a, &a), KR_OK);
    int v = 0;
    EXPECT_EQ(KR_GetDataFromIntVector(a, 1, &v), KR_OK);
    EXPECT_EQ(v, 7);
    EXPECT_EQ(KRHandleBase::CountLive(), nLive + 1);
    KR_IntVector b = nullptr;
    KR_CopyIntVector(a, &b);
    // Writes 8 into the copy and then reads the source, which must still give 7. Shared storage
    // between the two would show up as an 8.
    KR_SetDataInIntVector(b, 1, 8);
    KR_GetDataFromIntVector(a, 1, &v);
    EXPECT_EQ(v, 7);
    KR_ClearIntVector(&a);
    KR_ClearIntVector(&b);
    EXPECT_EQ(KRHandleBase::CountLive(), nLive);
}

TEST(Vectors, WholeArraysRoundTrip)
{
    KR_FloatVector fv = nullptr;
    KR_InitFloatVector(&fv, 3);
    // The C arrays count from 0 while the vector counts from 1; the whole-array calls copy in
    // order, so in[0] is position 1. The value -99, which marks missing data in the dataset tests,
    // is an ordinary number here and comes back unchanged.
    const float in[3] = {1.5f, -99.0f, 3.0f};
    float out[3] = {};
    EXPECT_EQ(KR_SetFloatVector(fv, in), KR_OK);
    EXPECT_EQ(KR_GetFloatVector(fv, out), KR_OK);
    EXPECT_EQ(out[0], 1.5f);
    EXPECT_EQ(out[1], -99.0f);
    EXPECT_EQ(out[2], 3.0f);
    KR_ClearFloatVector(&fv);
}
