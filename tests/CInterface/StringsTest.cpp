// String vectors and string matrices: ownership, cut copies, codes in order.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "CInterface/KRFloatMatrix.h"
#include "CInterface/KRStringMatrix.h"
#include "CInterface/KRStringVector.h"
#include "CapiTestUtil.h"
#include "handles/KRInternalTypedefs.h"

namespace
{
// Takes over an array handed out by a getter: copies the n texts, then frees each string and last
// the pointer array, all of which belong to the caller. n has to be the exact length; a larger one
// would read and free past the array, a smaller one would leak strings.
std::vector<std::string> TakeArray(char** pp, std::size_t n)
{
    // The entries must be non-null, since std::string cannot be built from a null pointer. An
    // empty text therefore has to arrive as an allocated "".
    std::vector<std::string> out(pp, pp + n);
    for (std::size_t k = 0; k < n; ++k)
        std::free(pp[k]);
    std::free(pp);
    return out;
}
} // namespace

TEST(StringVector, CopiesIntoTheCallersBufferAreCutAndTerminated)
{
    KR_StringVector v = nullptr;
    ASSERT_EQ(KR_InitStringVector(&v, 1), KR_OK);
    KR_SetStringInVector(v, 1, "abcdef");
    struct Case
    {
        // The size offered to the getter, terminator included: 4 leaves room for three characters
        // and 1 for none.
        int iLength;
        const char* szText;
    };
    for (const Case& c : {Case{4, "abc"}, Case{10, "abcdef"}, Case{1, ""}}) {
        char sz[12];
        // The filler tells a zeroed byte from an untouched one. For length 10 the text ends at
        // byte 6, bytes 7 to 9 must be zero and bytes 10 and 11 must still be 'x'.
        std::memset(sz, 'x', sizeof sz);
        ASSERT_EQ(KR_GetStringFromVector(v, 1, sz, c.iLength), KR_OK);
        EXPECT_STREQ(sz, c.szText);
        // Zero bytes to the end of the length given, nothing after it.
        for (int k = static_cast<int>(std::strlen(c.szText)) + 1; k < 12; ++k)
            EXPECT_EQ(sz[k], k < c.iLength ? '\0' : 'x') << c.iLength << " " << k;
    }
    // A cut text ends on a whole UTF-8 character: "aé€😀" is 1 + 2 + 3 + 4 bytes.
    KR_SetStringInVector(v, 1, "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
    // The lengths sit on both sides of each character's end. Length 6 leaves 5 bytes for text, too
    // few for the 6 that "aé€" takes, so the cut falls back to the 3 bytes of "aé"; length 7 just
    // fits it. The last character needs 11.
    for (const Case& c :
         {Case{2, "a"}, Case{3, "a"}, Case{4, "a\xC3\xA9"}, Case{6, "a\xC3\xA9"}, Case{7, "a\xC3\xA9\xE2\x82\xAC"},
          Case{10, "a\xC3\xA9\xE2\x82\xAC"}, Case{11, "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"}}) {
        char sz[12];
        ASSERT_EQ(KR_GetStringFromVector(v, 1, sz, c.iLength), KR_OK);
        EXPECT_STREQ(sz, c.szText) << c.iLength;
    }
    char sz[2] = {'x', 'x'};
    // A length of 0 asks for nothing: 0, the buffer untouched.
    EXPECT_EQ(KR_GetStringFromVector(v, 1, sz, 0), KR_OK);
    EXPECT_EQ(sz[0], 'x');
    // A negative length is an error, unlike 0, and it too leaves the buffer alone.
    EXPECT_EQ(KR_GetStringFromVector(v, 1, sz, -1), KR_E_INVALID_ARRAY_INDEX);
    EXPECT_EQ(capi_test::LastError(), "Invalid array index.:In KR_GetStringFromVector()");
    EXPECT_EQ(sz[0], 'x');
    EXPECT_EQ(KR_GetStringFromVector(v, 1, nullptr, 4), KR_E_INVALID_ARRAY_INDEX);
    // A null buffer is refused even when no bytes are asked for, so the length of 0 does not
    // excuse it.
    EXPECT_EQ(KR_GetStringFromVector(v, 1, nullptr, 0), KR_E_INVALID_ARRAY_INDEX);
    // Positions run from 1, so 0 and 2 are the nearest ones outside this vector of one string. The
    // getter and the setter report the same mistake with different codes, and callers may depend
    // on either.
    EXPECT_EQ(KR_GetStringFromVector(v, 0, sz, 2), KR_E_INVALID_PARAMETER);
    EXPECT_EQ(KR_GetStringFromVector(v, 2, sz, 2), KR_E_INVALID_PARAMETER);
    EXPECT_EQ(KR_SetStringInVector(v, 0, "a"), KR_E_INVALID_ARRAY_INDEX);
    EXPECT_EQ(KR_SetStringInVector(v, 2, "a"), KR_E_INVALID_ARRAY_INDEX);
    KR_ClearStringVector(&v);
}

TEST(StringVector, SlotRuleViewsAndCopies)
{
    // Later counts are compared with this baseline, so handles that already exist do not matter,
    // while a leaked or wrongly deleted one shows.
    const std::size_t nLive = KRHandleBase::CountLive();
    KR_StringVector v = nullptr;
    ASSERT_EQ(KR_InitStringVector(&v, 3), KR_OK);
    // One text more than the vector holds: its own size decides how many are taken, so "w" must
    // not appear.
    const char* texts[4] = {"x", "y", "z", "w"};
    ASSERT_EQ(KR_SetStringVector(v, texts), KR_OK);
    char** pp = nullptr;
    ASSERT_EQ(KR_GetStringVector(v, &pp), KR_OK);
    EXPECT_EQ(TakeArray(pp, 3), (std::vector<std::string>{"x", "y", "z"}));
    // Copy into its own slot deletes the old one after the copy exists.
    const KR_StringVector old = v;
    ASSERT_EQ(KR_CopyStringVector(v, &v), KR_OK);
    EXPECT_FALSE(KRHandleBase::IsHandleValid(old));
    EXPECT_EQ(KRHandleBase::CountLive(), nLive + 1);
    // A view (owned by a result table) in a slot is never deleted.
    auto* pView = new KRStringVector({"a", "b"}, false);
    // The false passed above makes this a view. Calls that replace or clear a slot leave such an
    // object alive, so the test has to delete it itself at the end.
    const KR_StringVector hView = ToOpaque<KR_StringVector>(pView);
    KR_StringVector slot = hView;
    ASSERT_EQ(KR_InitStringVector(&slot, 1), KR_OK);
    EXPECT_TRUE(KRHandleBase::IsHandleValid(hView));
    KR_ClearStringVector(&slot);
    slot = hView;
    EXPECT_EQ(KR_ClearStringVector(&slot), KR_OK);
    EXPECT_EQ(slot, nullptr);
    EXPECT_TRUE(KRHandleBase::IsHandleValid(hView));
    // A copy of a view belongs to the caller.
    ASSERT_EQ(KR_CopyStringVector(ToOpaque<KR_StringVector>(pView), &slot), KR_OK);
    // Ownership is not copied along with the texts: the source has this flag false, the copy has
    // it true.
    EXPECT_TRUE(KRHandleBase::Find<KRStringVector>(slot)->mbShouldDelete);
    KR_ClearStringVector(&slot);
    // Clearing through a slot would only null that slot, and the count below would then stay one
    // too high.
    KRHandleBase::DeleteHandle(pView);
    KR_ClearStringVector(&v);
    EXPECT_EQ(KRHandleBase::CountLive(), nLive);
}

TEST(StringVector, BadArgumentsTable)
{
    KR_StringVector v = nullptr, stale = nullptr, out = nullptr;
    KR_InitStringVector(&v, 2);
    KR_InitStringVector(&stale, 1);
    // Keeps the old handle value, because clearing nulls the slot. It stands for a host that still
    // holds a handle after its release.
    const KR_StringVector released = stale;
    KR_ClearStringVector(&stale);
    char sz[4];
    char** pp = nullptr;
    int n = 0;
    const char* texts[2] = {"a", "b"};
    for (KR_StringVector bad : {KR_StringVector(nullptr), released}) {
        EXPECT_EQ(KR_CopyStringVector(bad, &out), KR_E_INVALID_HANDLE);
        EXPECT_EQ(KR_SetStringInVector(bad, 1, "a"), KR_E_INVALID_HANDLE);
        // Here the array is null as well, and the handle error wins: the handle is judged before
        // the other argument.
        EXPECT_EQ(KR_SetStringVector(bad, nullptr), KR_E_INVALID_HANDLE);
        EXPECT_EQ(KR_SetStringVector(bad, texts), KR_E_INVALID_HANDLE);
        EXPECT_EQ(KR_GetStringVector(bad, &pp), KR_E_INVALID_HANDLE);
        EXPECT_EQ(KR_GetStringFromVector(bad, 1, nullptr, 4), KR_E_INVALID_HANDLE);
        EXPECT_EQ(KR_GetNumStringsInVector(bad, &n), KR_E_INVALID_HANDLE);
    }
    // With a released handle the null output pointer is reported, but with a null handle the
    // handle is. Changing the order of those tests would change the code a caller sees.
    EXPECT_EQ(KR_GetNumStringsInVector(released, nullptr), KR_E_INVALID_PARAMETER);
    EXPECT_EQ(KR_GetNumStringsInVector(nullptr, nullptr), KR_E_INVALID_HANDLE);
    EXPECT_EQ(KR_InitStringVector(nullptr, -1), KR_E_INVALID_HANDLE);
    const KR_StringVector before = v;
    // A refused init must not have deleted the vector already in the slot, so the size is tested
    // before the slot is replaced.
    EXPECT_EQ(KR_InitStringVector(&v, -1), KR_E_INVALID_PARAMETER);
    EXPECT_EQ(v, before);
    EXPECT_EQ(KR_SetStringVector(v, nullptr), KR_E_INVALID_PARAMETER);
    EXPECT_EQ(KR_GetStringVector(v, nullptr), KR_E_INVALID_PARAMETER);
    EXPECT_EQ(KR_CopyStringVector(v, nullptr), KR_E_INVALID_PARAMETER);
    EXPECT_EQ(out, nullptr);
    KR_StringVector again = released;
    // Clearing an already released string vector succeeds and nulls the slot, so a second clear
    // does no harm. Result tables answer this differently.
    EXPECT_EQ(KR_ClearStringVector(&again), KR_OK);
    EXPECT_EQ(again, nullptr);
    EXPECT_EQ(KR_ClearStringVector(nullptr), KR_OK);
    (void)sz;
    KR_ClearStringVector(&v);
}

TEST(StringMatrix, FlatLayoutRowsAndColumns)
{
    KR_StringMatrix m = nullptr;
    ASSERT_EQ(KR_InitStringMatrix(&m, 2, 3), KR_OK);
    char* s = nullptr;
    // New cells hold an empty text, not null, and the string returned is the caller's to free.
    ASSERT_EQ(KR_GetStringFromMatrix(m, 2, 3, &s), KR_OK);
    EXPECT_STREQ(s, "");
    std::free(s);
    const char* six[6] = {"a", "b", "c", "d", "e", "f"};
    // The flat array is read row by row: "a", "b", "c" form row 1 and "d", "e", "f" row 2, so
    // column 2 is "b", "e".
    ASSERT_EQ(KR_SetStringMatrix(m, six), KR_OK);
    char** pp = nullptr;
    ASSERT_EQ(KR_GetColumnStringsFromMatrix(m, 2, &pp), KR_OK);
    EXPECT_EQ(TakeArray(pp, 2), (std::vector<std::string>{"b", "e"}));
    const char* xy[2] = {"x", "y"};
    // Column 3 of this 2 x 3 matrix lies at flat places 2 and 5, counted from 0, so "c" and "f"
    // become "x" and "y".
    ASSERT_EQ(KR_SetColumnStringsInMatrix(m, 3, xy), KR_OK);
    ASSERT_EQ(KR_GetStringMatrix(m, &pp), KR_OK);
    EXPECT_EQ(TakeArray(pp, 6), (std::vector<std::string>{"a", "b", "x", "d", "e", "y"}));
    KR_StringMatrix copy = nullptr;
    ASSERT_EQ(KR_CopyStringMatrix(m, &copy), KR_OK);
    // A null text is stored as an empty one. The change is made in the copy only, so row 1 of the
    // original must still begin with "a".
    KR_SetStringInMatrix(copy, 1, 1, nullptr);
    ASSERT_EQ(KR_GetRowStringsFromMatrix(m, 1, &pp), KR_OK);
    EXPECT_EQ(TakeArray(pp, 3), (std::vector<std::string>{"a", "b", "x"}));
    ASSERT_EQ(KR_GetRowStringsFromMatrix(copy, 1, &pp), KR_OK);
    EXPECT_EQ(TakeArray(pp, 3), (std::vector<std::string>{"", "b", "x"}));
    KR_ClearStringMatrix(&m);
    KR_ClearStringMatrix(&copy);
}

TEST(StringMatrix, EmptyMatrixAndBadArgumentsTable)
{
    KR_StringMatrix m = nullptr, e = nullptr, out = nullptr;
    KR_InitStringMatrix(&m, 2, 3);
    // 0 x 0 is the one empty shape accepted; 0 x 5 and 5 x 0 are refused further down.
    ASSERT_EQ(KR_InitStringMatrix(&e, 0, 0), KR_OK);
    int n = -1;
    EXPECT_EQ(KR_GetNumRowsInStringMatrix(e, &n), KR_OK);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(KR_GetNumColumnsInStringMatrix(e, &n), KR_OK);
    EXPECT_EQ(n, 0);
    // An empty matrix hands out nothing: the target keeps what it held.
    char** pp = reinterpret_cast<char**>(&n);
    EXPECT_EQ(KR_GetStringMatrix(e, &pp), KR_OK);
    // The address of n serves only as a recognisable marker. It is compared, never read through or
    // freed.
    EXPECT_EQ(pp, reinterpret_cast<char**>(&n));
    const char* one[1] = {"a"};
    char* s = reinterpret_cast<char*>(&n);
    EXPECT_EQ(KR_SetStringMatrix(e, one), KR_OK);
    EXPECT_EQ(KR_SetRowStringsInMatrix(e, 1, one), KR_E_INVALID_ARRAY_INDEX);
    EXPECT_EQ(KR_SetColumnStringsInMatrix(e, 1, one), KR_E_INVALID_ARRAY_INDEX);
    EXPECT_EQ(KR_GetRowStringsFromMatrix(e, 1, &pp), KR_E_INVALID_ARRAY_INDEX);
    // A missing column gives a different code here than a missing row does in the call above;
    // column 4 of the 2 x 3 matrix below gets the same one.
    EXPECT_EQ(KR_GetColumnStringsFromMatrix(e, 1, &pp), KR_E_INVALID_PARAMETER);
    EXPECT_EQ(KR_SetStringInMatrix(e, 1, 1, "a"), KR_E_INVALID_ARRAY_INDEX);
    EXPECT_EQ(KR_GetStringFromMatrix(e, 1, 1, &s), KR_E_INVALID_ARRAY_INDEX);
    // Unlike the array getter, the getter of a single string nulls its target when the position is
    // bad, so the marker is gone.
    EXPECT_EQ(s, nullptr);

    KR_StringMatrix stale = nullptr;
    KR_InitStringMatrix(&stale, 1, 1);
    const KR_StringMatrix released = stale;
    KR_ClearStringMatrix(&stale);
    for (KR_StringMatrix bad : {KR_StringMatrix(nullptr), released}) {
        EXPECT_EQ(KR_CopyStringMatrix(bad, &out), KR_E_INVALID_HANDLE);
        EXPECT_EQ(KR_SetStringInMatrix(bad, 1, 1, "a"), KR_E_INVALID_HANDLE);
        EXPECT_EQ(KR_GetStringFromMatrix(bad, 1, 1, &s), KR_E_INVALID_HANDLE);
        EXPECT_EQ(KR_SetRowStringsInMatrix(bad, 1, nullptr), KR_E_INVALID_HANDLE);
        EXPECT_EQ(KR_SetColumnStringsInMatrix(bad, 1, nullptr), KR_E_INVALID_HANDLE);
        EXPECT_EQ(KR_SetStringMatrix(bad, nullptr), KR_E_INVALID_HANDLE);
        EXPECT_EQ(KR_GetRowStringsFromMatrix(bad, 1, &pp), KR_E_INVALID_HANDLE);
        EXPECT_EQ(KR_GetColumnStringsFromMatrix(bad, 1, &pp), KR_E_INVALID_HANDLE);
        EXPECT_EQ(KR_GetStringMatrix(bad, &pp), KR_E_INVALID_HANDLE);
        EXPECT_EQ(KR_GetNumRowsInStringMatrix(bad, &n), KR_E_INVALID_HANDLE);
        EXPECT_EQ(KR_GetNumColumnsInStringMatrix(bad, &n), KR_E_INVALID_HANDLE);
    }
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(KR_InitStringMatrix(nullptr, 0, 5), KR_E_INVALID_HANDLE);
    const KR_StringMatrix before = m;
    for (auto [r, c] : {std::pair{0, 5}, std::pair{5, 0}, std::pair{-1, 2}})
        EXPECT_EQ(KR_InitStringMatrix(&m, r, c), KR_E_INVALID_PARAMETER);
    EXPECT_EQ(m, before);
    // Row 9 does not exist either, but the null array is what gets reported; a bad row with a real
    // array gives KR_E_INVALID_ARRAY_INDEX, as above.
    EXPECT_EQ(KR_SetRowStringsInMatrix(m, 9, nullptr), KR_E_INVALID_PARAMETER);
    EXPECT_EQ(KR_SetStringInMatrix(m, 3, 1, "a"), KR_E_INVALID_ARRAY_INDEX);
    EXPECT_EQ(KR_SetStringInMatrix(m, 1, 4, "a"), KR_E_INVALID_ARRAY_INDEX);
    EXPECT_EQ(KR_GetColumnStringsFromMatrix(m, 4, &pp), KR_E_INVALID_PARAMETER);
    EXPECT_EQ(KR_GetNumRowsInStringMatrix(m, nullptr), KR_E_INVALID_PARAMETER);
    EXPECT_EQ(KR_GetNumColumnsInStringMatrix(m, nullptr), KR_E_INVALID_PARAMETER);
    EXPECT_EQ(KR_GetStringFromMatrix(m, 1, 1, nullptr), KR_E_INVALID_PARAMETER);
    // Init into a slot holding a caller's string vector is refused: the
    // vector and the slot stay as they were.
    KR_StringVector sv = nullptr;
    KR_InitStringVector(&sv, 1);
    KR_StringMatrix slot = reinterpret_cast<KR_StringMatrix>(sv);
    EXPECT_EQ(KR_InitStringMatrix(&slot, 1, 1), KR_E_INVALID_HANDLE);
    EXPECT_EQ(slot, reinterpret_cast<KR_StringMatrix>(sv));
    EXPECT_TRUE(KRHandleBase::IsHandleValid(sv));
    // A live handle of another kind is an error to clear, whereas a released matrix handle, tried
    // below, is accepted and nulled.
    EXPECT_EQ(KR_ClearStringMatrix(&slot), KR_E_INVALID_HANDLE);
    EXPECT_TRUE(KRHandleBase::IsHandleValid(sv));
    KR_ClearStringVector(&sv);
    // Reset by hand, because the vector was cleared through sv and this slot still holds its old
    // handle value.
    slot = nullptr;
    ASSERT_EQ(KR_InitStringMatrix(&slot, 1, 1), KR_OK);
    KR_StringMatrix again = released;
    EXPECT_EQ(KR_ClearStringMatrix(&again), KR_OK);
    EXPECT_EQ(again, nullptr);
    KR_ClearStringMatrix(&slot);
    KR_ClearStringMatrix(&m);
    KR_ClearStringMatrix(&e);
}
