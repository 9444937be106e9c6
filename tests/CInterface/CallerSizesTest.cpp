// The sizes a caller's counts give the exchange tables (vectors, float and
// string matrices): no fixed bound. A table is refused only when it cannot
// be formed (its bytes beyond what one object spans, or more values than a
// float matrix counts) or when memory cannot hold it; either fails with 1,
// the reason in the last error, and the slot keeps what it held. The
// allocation failures are tried in a child whose address space may grow by
// little (MemoryLimit.h), so no test asks the machine for the memory.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "CInterface/KRFloatMatrix.h"
#include "CInterface/KRStringMatrix.h"
#include "CInterface/KRStringVector.h"
#include "CInterface/KRVectors.h"
#include "CapiTestUtil.h"
#include "MemoryLimit.h"
#include "handles/KRCallerSizes.h"
#include "handles/KRHandleBase.h"

using capi_test::LastError;

namespace
{
// Fills the slot with a small table (small), asks for the one under test
// (tried) into the same slot, and answers the code, the last error and
// whether the slot still holds the small table, live.
template <class Handle, class Small, class Tried, class Clear>
std::string Outcome(Small small, Tried tried, Clear clear)
{
    Handle h = nullptr;
    if (small(&h) != KR_OK)
        return "the small table was refused";
    const Handle kept = h;
    const KR_ErrorCode eCode = tried(&h);
    std::string strOut = std::to_string(eCode) + " " + LastError();
    strOut += h == kept && KRHandleBase::IsHandleValid(h) ? " (slot kept)" : " (slot changed)";
    clear(&h);
    return strOut;
}

struct Case
{
    std::string strName;
    std::function<std::string()> run;
    std::string strExpected;
};

// Init of a matrix type into a slot that holds a 2 x 3 one.
template <class Handle>
Case InitMatrixCase(const std::string& strFunction, KR_ErrorCode (*init)(Handle*, int, int),
                    KR_ErrorCode (*clear)(Handle*), int iRows, int iColumns, const std::string& strReason)
{
    return {strFunction + " " + std::to_string(iRows) + " x " + std::to_string(iColumns),
            [=] {
                return Outcome<Handle>([=](Handle* p) { return init(p, 2, 3); },
                                       [=](Handle* p) { return init(p, iRows, iColumns); }, clear);
            },
            "1 " + strReason + ":In " + strFunction + "() (slot kept)"};
}

Case FloatMatrix(int iRows, int iColumns, const std::string& strReason)
{
    return InitMatrixCase("KR_InitFloatMatrix", KR_InitFloatMatrix, KR_ClearFloatMatrix, iRows, iColumns, strReason);
}

Case StringMatrix(int iRows, int iColumns, const std::string& strReason)
{
    return InitMatrixCase("KR_InitStringMatrix", KR_InitStringMatrix, KR_ClearStringMatrix, iRows, iColumns, strReason);
}

template <class Handle>
Case Vector(const std::string& strFunction, KR_ErrorCode (*init)(Handle*, int), KR_ErrorCode (*clear)(Handle*),
            int iSize, const std::string& strReason)
{
    return {strFunction + " " + std::to_string(iSize),
            [=] {
                return Outcome<Handle>([=](Handle* p) { return init(p, 2); }, [=](Handle* p) { return init(p, iSize); },
                                       clear);
            },
            "1 " + strReason + ":In " + strFunction + "() (slot kept)"};
}

std::string CannotAllocate(const std::string& strWhat, const std::string& strBytes)
{
    return strWhat + " elements (" + strBytes + " bytes) could not be allocated: std::bad_alloc.";
}
} // namespace

// The rule itself: bytes formed without overflow, and an allocation's
// failure turned into code 1 with the table, its size and bytes; nothing is
// tried for bytes that cannot be formed.
TEST(CallerSizes, TheRuleFormsBytesAndTurnsFailedAllocationsIntoCodeOne)
{
    using KRCallerSizes::Bytes;
    using KRCallerSizes::kMaxBytes;
    EXPECT_EQ(Bytes(300000, 1000, sizeof(float)), 1200000000u);
    EXPECT_EQ(Bytes(100000, 3000, sizeof(float), 40), 1200000000u + 4000000u);
    EXPECT_EQ(Bytes(0, 5, 4, 8), 0u);
    EXPECT_EQ(Bytes(-1, 5, 4, 8), 0u);
    EXPECT_EQ(Bytes(INT_MAX, INT_MAX, 4), kMaxBytes + 1);
    EXPECT_EQ(Bytes(INT_MAX, INT_MAX, 1), static_cast<std::uint64_t>(INT_MAX) * INT_MAX);
    EXPECT_EQ(Bytes(INT64_MAX, 2, 1), kMaxBytes + 1);
    EXPECT_EQ(Bytes(1, 1, 1, SIZE_MAX), kMaxBytes + 1);

    const auto detail = [](auto&& make, std::uint64_t uBytes) {
        try {
            KRCallerSizes::Allocate("A test table", 7, 3, uBytes, make);
        } catch (const KRErrorException& e) {
            return std::to_string(e.GetErrorCode()) + " " + e.GetInvariantText();
        }
        return std::string("no failure");
    };
    EXPECT_EQ(detail([] { throw std::bad_alloc(); }, 84),
              "1 A test table of 7 x 3 elements (84 bytes) could not be allocated: std::bad_alloc.");
    EXPECT_EQ(detail([] { throw std::length_error("too long"); }, 84),
              "1 A test table of 7 x 3 elements (84 bytes) could not be allocated: too long.");
    bool bTried = false;
    EXPECT_EQ(detail([&] { bTried = true; }, kMaxBytes + 1),
              "1 A test table of 7 x 3 elements cannot be formed: it needs more than 9223372036854775807 bytes.");
    EXPECT_FALSE(bTried);
    EXPECT_EQ(detail([] {}, 84), "no failure");
    EXPECT_EQ(KRCallerSizes::Allocate("A vector", 5, -1, 20, [] { return 42; }), 42);
}

// Sizes past the bounds the tables once had (2^28 values) are made where
// they are cheap: a boolean vector of 2^28 + 1 elements is 32 MiB.
TEST(CallerSizes, SizesAboveFormerBoundsAreMade)
{
    constexpr int kSize = (1 << 28) + 1;
    KR_BoolVector hVector = nullptr;
    ASSERT_EQ(KR_InitBoolVector(&hVector, kSize), KR_OK) << LastError();
    int iSize = 0;
    EXPECT_EQ(KR_GetBoolVectorSize(hVector, &iSize), KR_OK);
    EXPECT_EQ(iSize, kSize);
    KR_BoolEnum eValue = KR_TRUE;
    EXPECT_EQ(KR_GetDataFromBoolVector(hVector, kSize, &eValue), KR_OK);
    EXPECT_EQ(eValue, KR_FALSE);
    EXPECT_EQ(KR_SetDataInBoolVector(hVector, kSize, KR_TRUE), KR_OK);
    EXPECT_EQ(KR_GetDataFromBoolVector(hVector, kSize, &eValue), KR_OK);
    EXPECT_EQ(eValue, KR_TRUE);
    EXPECT_EQ(KR_GetDataFromBoolVector(hVector, kSize + 1, &eValue), KR_E_INVALID_PARAMETER);
    EXPECT_EQ(KR_ClearBoolVector(&hVector), KR_OK);
}

// Tables that cannot be formed are refused before anything is allocated.
TEST(CallerSizes, TablesThatCannotBeFormedFailWithTheReason)
{
    const std::string strBeyond = " elements cannot be formed: it needs more than 9223372036854775807 bytes.";
    const std::vector<Case> cases = {
        FloatMatrix(INT_MAX, INT_MAX, "A float matrix of 2147483647 x 2147483647" + strBeyond),
        FloatMatrix(65536, 65537,
                    "A matrix of 65536 x 65537 values is larger than the largest matrix "
                    "(2147483647 values)."),
        FloatMatrix(46341, 46341,
                    "A matrix of 46341 x 46341 values is larger than the largest matrix "
                    "(2147483647 values)."),
        StringMatrix(INT_MAX, INT_MAX, "A string matrix of 2147483647 x 2147483647" + strBeyond),
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.run(), c.strExpected) << c.strName;
}

// Tables that memory cannot hold: every Init (and a copy) in a child that
// may map 32 MiB more, each failing with the table, its size and bytes.
TEST(CallerSizes, TablesMemoryCannotHoldFailWithTheReason)
{
    if (!kr_test::kAddressSpaceLimitWorks)
        GTEST_SKIP() << "the address-space limit cannot be tried under a sanitizer";
    constexpr int kAbove = (1 << 28) + 1;
    // The source of the copy is made before the child: 64 MiB, which the
    // child's 32 MiB to spare cannot copy.
    KR_FloatVector hSource = nullptr;
    ASSERT_EQ(KR_InitFloatVector(&hSource, 1 << 24), KR_OK);
    const std::vector<Case> cases = {
        // First, while the child has made nothing it could give back.
        {"KR_CopyFloatVector of 2^24 floats",
         [&] {
             return Outcome<KR_FloatVector>([](KR_FloatVector* p) { return KR_InitFloatVector(p, 2); },
                                            [&](KR_FloatVector* p) { return KR_CopyFloatVector(hSource, p); },
                                            KR_ClearFloatVector);
         },
         "1 " + CannotAllocate("A float vector of 16777216", "67108864") + ":In KR_CopyFloatVector() (slot kept)"},
        Vector("KR_InitFloatVector", KR_InitFloatVector, KR_ClearFloatVector, kAbove,
               CannotAllocate("A float vector of 268435457", "1073741828")),
        Vector("KR_InitIntVector", KR_InitIntVector, KR_ClearIntVector, kAbove,
               CannotAllocate("An integer vector of 268435457", "1073741828")),
        Vector("KR_InitBoolVector", KR_InitBoolVector, KR_ClearBoolVector, INT_MAX,
               CannotAllocate("A boolean vector of 2147483647", "268435456")),
        Vector("KR_InitComponentVector", KR_InitComponentVector, KR_ClearComponentVector, kAbove,
               CannotAllocate("A component vector of 268435457", "3221225484")),
        Vector("KR_InitStringVector", KR_InitStringVector, KR_ClearStringVector, (1 << 24) + 1,
               CannotAllocate("A string vector of 16777217", std::to_string(sizeof(std::string) * ((1 << 24) + 1)))),
    };
    // The matrices' bytes count the rows' own storage too: only the start
    // and the end of their texts are fixed.
    struct Matrix
    {
        Case c; // its strExpected unused
        std::string strStart, strEnd;
    };
    const std::vector<Matrix> matrices = {
        {FloatMatrix(1 << 14, (1 << 14) + 1, ""), "1 A float matrix of 16384 x 16385 elements (",
         " bytes) could not be allocated: std::bad_alloc.:In KR_InitFloatMatrix() (slot kept)"},
        {StringMatrix(1 << 12, (1 << 12) + 1, ""), "1 A string matrix of 4096 x 4097 elements (",
         " bytes) could not be allocated: std::bad_alloc.:In KR_InitStringMatrix() (slot kept)"},
    };
    const std::string strOutcomes = kr_test::WithAddressSpaceHeadroom(std::size_t{32} << 20, [&] {
        std::string strAll;
        for (const Case& c : cases)
            strAll += c.run() + "\n";
        for (const Matrix& m : matrices)
            strAll += m.c.run() + "\n";
        return strAll;
    });
    KR_ClearFloatVector(&hSource);
    std::vector<std::string> outcomes;
    for (std::size_t b = 0, e; (e = strOutcomes.find('\n', b)) != std::string::npos; b = e + 1)
        outcomes.push_back(strOutcomes.substr(b, e - b));
    ASSERT_EQ(outcomes.size(), cases.size() + matrices.size()) << strOutcomes;
    for (std::size_t k = 0; k < cases.size(); ++k)
        EXPECT_EQ(outcomes[k], cases[k].strExpected) << cases[k].strName;
    for (std::size_t k = 0; k < matrices.size(); ++k) {
        const std::string& strOut = outcomes[cases.size() + k];
        const std::string& strEnd = matrices[k].strEnd;
        EXPECT_EQ(strOut.rfind(matrices[k].strStart, 0), 0u) << strOut;
        EXPECT_TRUE(strOut.size() > strEnd.size() &&
                    strOut.compare(strOut.size() - strEnd.size(), strEnd.size(), strEnd) == 0)
            << strOut;
    }
}
